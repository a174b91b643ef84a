// Checks that an answer of the service has the shape the console reads, so that a change on the
// server shows as one clear message instead of a page that half works.
import type { AssetCell, Cell, Column, ColumnType, DatabaseFigures, QueryAnswer, RelationCell, RelationType, Schema } from "./types.js";

export type Decoded<T> = { ok: true; value: T } | { ok: false; error: string };

class ShapeError {
  constructor(readonly message: string) {}
}

function fail(path: string, expected: string, value: unknown): never {
  const found =
    value === null ? "null"
    : value === undefined ? "missing"
    : Array.isArray(value) ? "an array"
    : typeof value === "object" ? "an object"
    : `a ${typeof value}`;
  throw new ShapeError(`${path} is ${found}, not ${expected}`);
}

function object(value: unknown, path: string): Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) fail(path, "an object", value);
  return value as Record<string, unknown>;
}

function array(value: unknown, path: string): unknown[] {
  if (!Array.isArray(value)) fail(path, "an array", value);
  return value;
}

function text(value: unknown, path: string): string {
  if (typeof value !== "string") fail(path, "a string", value);
  return value;
}

function count(value: unknown, path: string): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0) fail(path, "a count", value);
  return value;
}

function texts(value: unknown, path: string): string[] {
  return array(value, path).map((item, i) => text(item, `${path}[${i}]`));
}

function fields<T extends string>(value: unknown, path: string, names: readonly T[]): Record<T, string> {
  const source = object(value, path);
  const out = {} as Record<T, string>;
  for (const name of names) out[name] = text(source[name], `${path}.${name}`);
  return out;
}

const kColumnTypes: readonly ColumnType[] = ["asset", "relation", "property", "list"];
const kAssetFields = ["_id", "type", "key"] as const;
const kRelationFields = ["_id", "from_id", "to_id", "type"] as const;
const kRelationTypeFields = ["from_type", "relation_type", "to_type"] as const;

function column(value: unknown, path: string): Column {
  const source = object(value, path);
  const type = text(source.type, `${path}.type`);
  if (!(kColumnTypes as readonly string[]).includes(type)) {
    throw new ShapeError(`${path}.type is "${type}", not one of ${kColumnTypes.join(", ")}`);
  }
  return { name: text(source.name, `${path}.name`), type: type as ColumnType };
}

// A cell as its column's type says; a row longer than the columns has properties at its end,
// as the service writes them.
function cell(value: unknown, type: ColumnType, path: string): Cell {
  if (value === null) return null;
  switch (type) {
    case "asset":
      return fields(value, path, kAssetFields) satisfies AssetCell;
    case "relation":
      return fields(value, path, kRelationFields) satisfies RelationCell;
    case "list":
      return texts(value, path);
    case "property":
      return text(value, path);
  }
}

function decode<T>(body: string, read: (root: unknown) => T): Decoded<T> {
  let root: unknown;
  try {
    root = JSON.parse(body);
  } catch {
    return { ok: false, error: `The service answered something other than JSON: ${body.slice(0, 200)}` };
  }
  try {
    return { ok: true, value: read(root) };
  } catch (error) {
    if (error instanceof ShapeError) return { ok: false, error: `The service answered an unexpected shape: ${error.message}` };
    throw error;
  }
}

export function decodeQueryAnswer(body: string): Decoded<QueryAnswer> {
  return decode(body, (root) => {
    const answer = object(root, "the answer");
    const columns = array(answer.columns, "columns").map((item, i) => column(item, `columns[${i}]`));
    const items = array(answer.items, "items").map((row, r) =>
      array(row, `items[${r}]`).map((value, c) => cell(value, columns[c]?.type ?? "property", `items[${r}][${c}]`)),
    );
    return { items, columns, execution_time_ms: count(answer.execution_time_ms, "execution_time_ms") };
  });
}

export function decodeSchema(body: string): Decoded<Schema> {
  return decode(body, (root) => {
    const schema = object(root, "the schema");
    return {
      vertices: texts(schema.vertices, "vertices"),
      edges: array(schema.edges, "edges").map((edge, i): RelationType => fields(edge, `edges[${i}]`, kRelationTypeFields)),
    };
  });
}

export function decodeDatabaseFigures(body: string): Decoded<DatabaseFigures> {
  return decode(body, (root) => {
    const figures = object(root, "the figures");
    return {
      assets_count: count(figures.assets_count, "assets_count"),
      relations_count: count(figures.relations_count, "relations_count"),
    };
  });
}

export function decodeSources(body: string): Decoded<string[]> {
  return decode(body, (root) => texts(root, "sources"));
}
