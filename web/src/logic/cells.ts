// How a cell reads in the table and in the CSV export.
import type { AssetCell, Cell, ListCell, PathCell, QueryAnswer } from "../api/types.js";
import { elementsOf, isAsset, isList, isPath, isRelation } from "./answer.js";
import { propertiesText } from "./properties.js";

export const kShownRows = 1000;

// Every asset of an answer by id, so a relation can name its ends when they are in the result.
export function assetsById(answer: QueryAnswer): Map<string, AssetCell> {
  const assets = new Map<string, AssetCell>();
  for (const row of answer.items) {
    for (const cell of row) {
      for (const asset of elementsOf(cell).assets) assets.set(asset._id, asset);
    }
  }
  return assets;
}

// JSON text of a value whose big integers keep their digits.
export function jsonText(value: unknown, indent?: number): string {
  const raw = (JSON as unknown as { rawJSON?: (text: string) => unknown }).rawJSON;
  return JSON.stringify(value, (_key, item) => (typeof item === "bigint" ? (raw ? raw(item.toString()) : Number(item)) : item), indent);
}

export function assetText(asset: AssetCell): string {
  return `${asset.type} ${asset.key}`;
}

function endText(id: string, assets: Map<string, AssetCell>): string {
  const asset = assets.get(id);
  return asset ? assetText(asset) : `#${id}`;
}

// The parts of a cell as the table shows them: an asset is its type and value, a relation its
// from, type and to, each with its properties in compact form (empty without any); a list is its
// JSON text, a map (`properties(n)`) its compact form, another value its text.
export type CellParts =
  | { kind: "null" }
  | { kind: "text"; text: string }
  | { kind: "asset"; type: string; value: string; properties: string }
  | { kind: "relation"; from: string; type: string; to: string; properties: string }
  | { kind: "list"; text: string }
  | { kind: "path"; start: string; steps: PathStep[] };

// One relation of a path and the node it leads to; `forward` when the walk follows the relation's
// direction.
export interface PathStep {
  type: string;
  forward: boolean;
  node: string;
}

// A list of values is its JSON text; one holding assets or relations (`nodes(p)`,
// `relationships(p)`, `collect(n)`) names each of them as a cell does, without properties.
function listText(list: ListCell, assets: Map<string, AssetCell>): string {
  const items = list as Cell[];
  if (!items.some((item) => isAsset(item) || isRelation(item))) return jsonText(list);
  const text = (item: Cell): string => {
    if (isAsset(item)) return assetText(item);
    if (isRelation(item)) return `(${endText(item.from_id, assets)})-[${item.type}]->(${endText(item.to_id, assets)})`;
    return jsonText(item);
  };
  return `[${items.map(text).join(", ")}]`;
}

function pathParts(path: PathCell): CellParts {
  const steps = path.relations.map((relation, i): PathStep => ({
    type: relation.type,
    forward: relation.from_id === path.nodes[i]._id,
    node: assetText(path.nodes[i + 1]),
  }));
  return { kind: "path", start: assetText(path.nodes[0]), steps };
}

export function cellParts(cell: Cell, assets: Map<string, AssetCell>): CellParts {
  if (cell === null || cell === undefined) return { kind: "null" };
  if (typeof cell === "string") return { kind: "text", text: cell };
  if (typeof cell === "number" || typeof cell === "bigint" || typeof cell === "boolean") return { kind: "text", text: String(cell) };
  if (isList(cell)) return { kind: "list", text: listText(cell, assets) };
  if (isPath(cell)) return pathParts(cell);
  if (isAsset(cell)) return { kind: "asset", type: cell.type, value: cell.key, properties: propertiesText(cell.properties) };
  if (isRelation(cell)) {
    return {
      kind: "relation",
      from: endText(cell.from_id, assets),
      type: cell.type,
      to: endText(cell.to_id, assets),
      properties: propertiesText(cell.properties),
    };
  }
  return { kind: "text", text: propertiesText(cell) || "{}" };
}

export function cellText(cell: Cell, assets: Map<string, AssetCell>): string {
  const parts = cellParts(cell, assets);
  switch (parts.kind) {
    case "null":
      return "null";
    case "text":
    case "list":
      return parts.text;
    case "asset":
      return `${parts.type} ${parts.value}` + (parts.properties && ` ${parts.properties}`);
    case "relation":
      return `(${parts.from})-[${parts.type}]->(${parts.to})` + (parts.properties && ` ${parts.properties}`);
    case "path":
      return `(${parts.start})` + parts.steps.map((step) => (step.forward ? `-[${step.type}]->` : `<-[${step.type}]-`) + `(${step.node})`).join("");
  }
}
