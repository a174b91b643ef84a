import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { exactIntegers } from "../../src/api/answers.js";
import type { Column, PropertyValue, QueryAnswer } from "../../src/api/types.js";
import { assetsById, cellText, jsonText } from "../../src/logic/cells.js";
import { toCSV } from "../../src/logic/csv.js";
import { toGraphElements } from "../../src/logic/graph.js";
import { type Claim, claimsOf, claimsQuery, currentSources, propertiesText, valueText } from "../../src/logic/properties.js";
import { propertyQuery } from "../../src/logic/queries.js";

function answer(items: QueryAnswer["items"], types: Column["type"][]): QueryAnswer {
  return { items, columns: types.map((type, i): Column => ({ name: `c${i}`, type })), execution_time_ms: 1 };
}

const web = {
  _id: "7",
  type: "host",
  key: "web-01",
  properties: { os: "debian", os_version: "12", public: false, roles: ["web", "edge"], score: 7.5 },
  first_seen: "2026-12-21T03:08:43.713Z",
  last_seen: "2026-12-21T04:00:00.000Z",
};
const nginx = { _id: "9", type: "software", key: "nginx 1.22" };
const runs = { _id: "12", from_id: "7", to_id: "9", type: "runs", properties: { since: 2021 }, first_seen: null, last_seen: null };

describe("compact properties", () => {
  test("each kind of value", () => {
    const cases: [PropertyValue, string][] = [
      ["debian", '"debian"'],
      ["12", '"12"'],
      ['say "hi"\n', '"say \\"hi\\"\\n"'],
      ["é ✓", '"é ✓"'],
      [-9007199254740991, "-9007199254740991"],
      [0.1, "0.1"],
      [1e300, "1e+300"],
      [true, "true"],
      [false, "false"],
      [null, "null"],
      [[], "[]"],
      [["a", 1, false, 2.5], '["a", 1, false, 2.5]'],
      [{ b: 1, a: [true] }, "{b: 1, a: [true]}"],
      [-(2n ** 63n), "-9223372036854775808"],
    ];
    for (const [value, text] of cases) assert.equal(valueText(value), text, jsonText(value));
  });

  test("names as the service sorted them, odd ones quoted, nothing for none", () => {
    assert.equal(propertiesText({ os: "debian", public: true }), '{os: "debian", public: true}');
    assert.equal(propertiesText({ "odd name": 1, _x9: 2 }), '{"odd name": 1, _x9: 2}');
    assert.equal(propertiesText({}), "");
    assert.equal(propertiesText(undefined), "");
  });
});

describe("integers beyond 2^53", () => {
  test("keep their digits where the parser gives the reviver their text; other numbers stay numbers", () => {
    const cases: [number, string | undefined, unknown][] = [
      [9223372036854775807, "9223372036854775807", 9223372036854775807n],
      [-9223372036854775808, "-9223372036854775808", -9223372036854775808n],
      [9007199254740991, "9007199254740991", 9007199254740991],
      [1e20, "1e20", 1e20],
      [12345678901234567000, "12345678901234567000.0", 12345678901234567000],
      [9223372036854775807, undefined, 9223372036854775807],
    ];
    for (const [value, source, expected] of cases) {
      assert.equal(exactIntegers("", value, source === undefined ? undefined : { source }), expected, source);
    }
    assert.equal(exactIntegers("", "9223372036854775807", { source: '"9223372036854775807"' }), "9223372036854775807");
  });

  test("show their digits in cells; JSON without raw text falls back to a number", () => {
    const rows = answer([[2n ** 63n - 1n, [1n, "a"]]], ["property", "list"]);
    assert.deepEqual(rows.items[0].map((cell) => cellText(cell, new Map())), ["9223372036854775807", jsonText([1n, "a"])]);
    const raw = (JSON as unknown as { rawJSON?: unknown }).rawJSON;
    assert.equal(jsonText([2n ** 63n - 1n]), raw ? "[9223372036854775807]" : "[9223372036854776000]");
  });
});

describe("cells with properties", () => {
  test("an asset and a relation each with theirs; values of a property column as text", () => {
    const rows = answer(
      [
        [web, runs, nginx, 7.5, true, ["web", 2], { version: "1.22" }, "debian"],
        [{ ...web, properties: {} }, { ...runs, properties: {} }, null, 0, false, [], {}, null],
      ],
      ["asset", "relation", "asset", "property", "property", "property", "property", "property"],
    );
    const assets = assetsById(rows);
    assert.deepEqual(
      rows.items.map((row) => row.map((cell) => cellText(cell, assets))),
      [
        [
          'host web-01 {os: "debian", os_version: "12", public: false, roles: ["web", "edge"], score: 7.5}',
          // The end names its asset without the properties, which its own cell shows.
          "(host web-01)-[runs]->(software nginx 1.22) {since: 2021}",
          "software nginx 1.22",
          "7.5",
          "true",
          '["web",2]',
          '{version: "1.22"}',
          "debian",
        ],
        ["host web-01", "(host web-01)-[runs]->(software nginx 1.22)", "null", "0", "false", "[]", "{}", "null"],
      ],
    );
  });

  test("the CSV holds the properties the table shows", () => {
    const rows = answer([[web]], ["asset"]);
    assert.equal(
      toCSV(rows),
      'c0\r\n"host web-01 {os: ""debian"", os_version: ""12"", public: false, roles: [""web"", ""edge""], score: 7.5}"\r\n',
    );
  });

  test("graph elements keep properties and first and last seen where the answer has them", () => {
    const graph = toGraphElements(answer([[web, runs, nginx]], ["asset", "relation", "asset"]));
    assert.deepEqual(graph.nodes.find((node) => node.id === "7"), {
      id: "7",
      type: "host",
      key: "web-01",
      known: true,
      properties: web.properties,
      first_seen: web.first_seen,
      last_seen: web.last_seen,
    });
    assert.deepEqual(graph.nodes.find((node) => node.id === "9"), { id: "9", type: "software", key: "nginx 1.22", known: true });
    assert.deepEqual(graph.edges, [
      { id: "12", source: "7", target: "9", type: "runs", properties: { since: 2021 }, first_seen: null, last_seen: null },
    ]);
  });
});

describe("claims of the sources", () => {
  const observed = (properties: Record<string, PropertyValue> | undefined, first: string | null, last: string | null) => ({
    _id: "",
    from_id: "1",
    to_id: "7",
    type: "observed",
    ...(properties ? { properties } : {}),
    first_seen: first,
    last_seen: last,
  });

  test("the query takes the id as a parameter", () => {
    assert.deepEqual(claimsQuery("7"), {
      q: "MATCH (s:source)-[o:observed]->(n) WHERE n.id = $id RETURN s.key, o",
      params: { id: 7 },
    });
  });

  test("one claim per source, by name, with its values and first and last seen", () => {
    const claims = claimsOf(
      answer(
        [
          ["scanner", observed({ os: "debian" }, "2026-12-21T01:00:00.000Z", "2026-12-21T03:00:00.000Z")],
          ["inventory", observed(undefined, "2026-12-20T00:00:00.000Z", "2026-12-21T02:00:00.000Z")],
          [null, observed({}, null, null)],
        ],
        ["property", "relation"],
      ),
    );
    assert.deepEqual(claims, [
      { source: "inventory", properties: {}, first_seen: "2026-12-20T00:00:00.000Z", last_seen: "2026-12-21T02:00:00.000Z" },
      { source: "scanner", properties: { os: "debian" }, first_seen: "2026-12-21T01:00:00.000Z", last_seen: "2026-12-21T03:00:00.000Z" },
    ]);
  });

  test("the value shown is the one sent last, on a tie the source whose name sorts first byte by byte", () => {
    const claim = (source: string, last: string, properties: Claim["properties"]): Claim => ({
      source,
      properties,
      first_seen: "2026-12-01T00:00:00.000Z",
      last_seen: last,
    });
    const early = "2026-12-21T01:00:00.000Z";
    const late = "2026-12-21T02:00:00.000Z";
    const cases: [string, Claim[], [string, string][]][] = [
      ["the later source wins", [claim("a", early, { os: "x" }), claim("b", late, { os: "y" })], [["os", "b"]]],
      ["a property the later one leaves unset stays the earlier one's", [claim("a", early, { os: "x", ip: "1" }), claim("b", late, { os: "y" })], [["ip", "a"], ["os", "b"]]],
      ["a tie goes to the first name in byte order", [claim("alpha", late, { os: "x" }), claim("Zulu", late, { os: "y" })], [["os", "Zulu"]]],
      ["the winner's claim gone, the other's value is back", [claim("a", early, { os: "x" })], [["os", "a"]]],
      ["no claim, no value", [], []],
    ];
    for (const [name, claims, expected] of cases) {
      assert.deepEqual([...currentSources(claims)].sort(), expected, name);
    }
  });
});

describe("queries of a property's values", () => {
  test("for an asset type and a relation type, names quoted where needed", () => {
    assert.equal(
      propertyQuery("asset", "host", "os"),
      "MATCH (n:host) WHERE n.os IS NOT NULL RETURN n.os, count(*) ORDER BY count(*) DESC LIMIT 25",
    );
    assert.equal(
      propertyQuery("relation", "runs-on", "since"),
      "MATCH ()-[r:`runs-on`]->() WHERE r.since IS NOT NULL RETURN r.since, count(*) ORDER BY count(*) DESC LIMIT 25",
    );
  });
});
