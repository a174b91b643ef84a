// Properties as the console shows them: compact text for table cells, and each source's claim on
// an asset for the details of a selected node.
import type { Cell, Properties, PropertyValue, QueryAnswer, Query } from "../api/types.js";
import { isRelation } from "./answer.js";
import { idParameter } from "./queries.js";

const kPlainName = /^[A-Za-z_][A-Za-z0-9_]*$/;

// A value inside the compact form: strings quoted, so that "12" and 12 read apart.
export function valueText(value: PropertyValue): string {
  if (value === null) return "null";
  if (Array.isArray(value)) return `[${value.map(valueText).join(", ")}]`;
  if (typeof value === "object") return propertiesText(value);
  if (typeof value === "bigint") return value.toString();
  return JSON.stringify(value);
}

// `{os: "debian", public: false, roles: ["admin", "dev"]}`, in the order the service sorted the
// names; empty for an element without properties.
export function propertiesText(properties: Properties | undefined): string {
  const entries = Object.entries(properties ?? {});
  if (entries.length === 0) return "";
  const name = (key: string) => (kPlainName.test(key) ? key : JSON.stringify(key));
  return `{${entries.map(([key, value]) => `${name(key)}: ${valueText(value)}`).join(", ")}}`;
}

// What one source said of an asset: its own properties, and when it first and last sent them.
export interface Claim {
  source: string;
  properties: Properties;
  first_seen: string | null;
  last_seen: string | null;
}

// The observed relations from the source assets to the asset, with the source's name.
export function claimsQuery(assetId: string): Query {
  return { q: "MATCH (s:source)-[o:observed]->(n) WHERE n.id = $id RETURN s.key, o", params: { id: idParameter(assetId) } };
}

// The claims of the answer to `claimsQuery`, by source name.
export function claimsOf(answer: QueryAnswer): Claim[] {
  const claims: Claim[] = [];
  for (const [source, observed] of answer.items as Cell[][]) {
    if (typeof source !== "string" || !isRelation(observed)) continue;
    claims.push({
      source,
      properties: observed.properties ?? {},
      first_seen: observed.first_seen ?? null,
      last_seen: observed.last_seen ?? null,
    });
  }
  return claims.sort((a, b) => (a.source < b.source ? -1 : a.source > b.source ? 1 : 0));
}

// For each property, the source whose value the asset shows: of the claims that set it, the one
// sent last, on a tie the source whose name sorts first (as the service decides).
export function currentSources(claims: Claim[]): Map<string, string> {
  const winners = new Map<string, Claim>();
  for (const claim of claims) {
    for (const name of Object.keys(claim.properties)) {
      const best = winners.get(name);
      const later = (claim.last_seen ?? "") > (best?.last_seen ?? "");
      const tie = best !== undefined && (claim.last_seen ?? "") === (best.last_seen ?? "") && claim.source < best.source;
      if (best === undefined || later || tie) winners.set(name, claim);
    }
  }
  return new Map([...winners].map(([name, claim]) => [name, claim.source]));
}
