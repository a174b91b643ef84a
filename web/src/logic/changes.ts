// The Changes view's texts, and the queries that show an element before and after a change.
import type { AssetRef, Change, ChangeKind, PropertyValue, Query } from "../api/types.js";
import { valueText } from "./properties.js";
import { cypherName } from "./queries.js";

const kKindText: Record<ChangeKind, string> = {
  asset_added: "asset added",
  asset_removed: "asset removed",
  relation_added: "relation added",
  relation_removed: "relation removed",
  property_changed: "property changed",
};

export function kindText(kind: ChangeKind): string {
  return kKindText[kind];
}

function refText(asset: AssetRef): string {
  return `${asset.type} ${asset.key}`;
}

// What changed: the asset, or the relation with its ends.
export function subjectText(change: Change): string {
  if (change.relation) return `${refText(change.relation.from)} –${change.relation.type}→ ${refText(change.relation.to)}`;
  return change.asset ? refText(change.asset) : "";
}

function sideText(value: PropertyValue | undefined): string {
  return value === null || value === undefined ? "(unset)" : valueText(value);
}

// A property change reads `os: "debian" → "ubuntu"`, an unset side as (unset); others have none.
export function detailText(change: Change): string {
  if (change.change !== "property_changed") return "";
  return `${change.property}: ${sideText(change.old)} → ${sideText(change.new)}`;
}

// The element a change is about, by its type and key: the asset, or the relation between its ends.
export function elementQuery(change: Change): Query {
  if (change.relation) {
    const { type, from, to } = change.relation;
    return {
      q:
        `MATCH (a:${cypherName(from.type)} {key: $from})-[r:${cypherName(type)}]->(b:${cypherName(to.type)} {key: $to}) ` +
        "RETURN a, r, b",
      params: { from: from.key, to: to.key },
    };
  }
  const asset = change.asset!;
  return { q: `MATCH (n:${cypherName(asset.type)} {key: $key}) RETURN n`, params: { key: asset.key } };
}

// The service gives a change's moment to the millisecond, rounded or cut: one millisecond either
// side lies before and after the change itself.
export function momentsAround(at: string): { before: string; after: string } | null {
  const time = Date.parse(at);
  if (Number.isNaN(time)) return null;
  return { before: new Date(time - 1).toISOString(), after: new Date(time + 1).toISOString() };
}

// The window the view opens with: the last day.
export function defaultSince(now: number): string {
  return new Date(now - 24 * 3600 * 1000).toISOString();
}
