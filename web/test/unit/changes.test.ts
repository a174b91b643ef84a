import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { Change } from "../../src/api/types.js";
import { defaultSince, detailText, elementQuery, kindText, momentsAround, subjectText } from "../../src/logic/changes.js";

const h1 = { type: "host", key: "h1" };
const nginx = { type: "software", key: "nginx 1.22" };

describe("the changes view", () => {
  test("each kind of change reads as what changed, property changes with both sides", () => {
    const cases: [Change, string, string, string][] = [
      [{ at: "t", change: "asset_added", source: "scanner", asset: h1 }, "asset added", "host h1", ""],
      [{ at: "t", change: "asset_removed", source: null, asset: h1 }, "asset removed", "host h1", ""],
      [{ at: "t", change: "relation_added", source: "s", relation: { type: "runs", from: h1, to: nginx } }, "relation added", "host h1 –runs→ software nginx 1.22", ""],
      [{ at: "t", change: "relation_removed", source: "s", relation: { type: "runs", from: h1, to: nginx } }, "relation removed", "host h1 –runs→ software nginx 1.22", ""],
      [{ at: "t", change: "property_changed", source: "s", asset: h1, property: "os", old: "debian", new: "ubuntu" }, "property changed", "host h1", 'os: "debian" → "ubuntu"'],
      [{ at: "t", change: "property_changed", source: "s", asset: h1, property: "ports", old: null, new: [22, 443] }, "property changed", "host h1", "ports: (unset) → [22, 443]"],
      [
        { at: "t", change: "property_changed", source: "s", relation: { type: "runs", from: h1, to: nginx }, property: "since", old: 3, new: null },
        "property changed",
        "host h1 –runs→ software nginx 1.22",
        "since: 3 → (unset)",
      ],
    ];
    for (const [change, kind, subject, detail] of cases) {
      assert.deepEqual([kindText(change.change), subjectText(change), detailText(change)], [kind, subject, detail]);
    }
  });

  test("the element of a change by type and key, keys as parameters, odd names quoted", () => {
    assert.deepEqual(elementQuery({ at: "t", change: "asset_added", source: "s", asset: { type: "web host", key: "it's" } }), {
      q: "MATCH (n:`web host` {key: $key}) RETURN n",
      params: { key: "it's" },
    });
    const relation = { at: "t", change: "property_changed" as const, source: "s", relation: { type: "runs", from: h1, to: nginx }, property: "p", old: 1, new: 2 };
    assert.deepEqual(elementQuery(relation), {
      q: "MATCH (a:host {key: $from})-[r:runs]->(b:software {key: $to}) RETURN a, r, b",
      params: { from: "h1", to: "nginx 1.22" },
    });
  });

  test("moments a millisecond either side of a change, across a second and a day", () => {
    assert.deepEqual(momentsAround("2026-12-21T10:00:00.123Z"), { before: "2026-12-21T10:00:00.122Z", after: "2026-12-21T10:00:00.124Z" });
    assert.deepEqual(momentsAround("2026-12-31T23:59:59.999Z"), { before: "2026-12-31T23:59:59.998Z", after: "2027-01-01T00:00:00.000Z" });
    assert.deepEqual(momentsAround("2026-12-21T10:00:00Z"), { before: "2026-12-21T09:59:59.999Z", after: "2026-12-21T10:00:00.001Z" });
    assert.equal(momentsAround("yesterday"), null);
    assert.equal(defaultSince(Date.parse("2026-12-21T10:00:00Z")), "2026-12-20T10:00:00.000Z");
  });
});
