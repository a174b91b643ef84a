// Checks that an answer of the service has the shape the console reads, so that a change on the
// server shows as one clear message instead of a page that half works. The parsed values are
// checked where they are, not copied: an answer may hold many rows.
import type {
  AssetCell,
  AssetRef,
  Cell,
  Change,
  ChangeKind,
  ChangesPage,
  Column,
  ColumnType,
  DatabaseFigures,
  HistoryEntry,
  PathCell,
  PropertyValue,
  QueryAnswer,
  RelationCell,
  RelationType,
  Role,
  Schema,
  SchemaProperty,
  SignedIn,
  TypeProperties,
} from "./types.js";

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
  const items = array(value, path);
  items.forEach((item, i) => text(item, `${path}[${i}]`));
  return items as string[];
}

// An object with these text fields; others it may have are left as they are.
function fields<T>(value: unknown, path: string, names: readonly string[]): T {
  const source = object(value, path);
  for (const name of names) text(source[name], `${path}.${name}`);
  return source as T;
}

const kColumnTypes: readonly ColumnType[] = ["asset", "relation", "property", "list", "path"];
const kAssetFields = ["_id", "type", "key"];
const kRelationFields = ["_id", "from_id", "to_id", "type"];
const kRelationTypeFields = ["from_type", "relation_type", "to_type"];

function optionalTextOrNull(value: unknown, path: string): void {
  if (value !== undefined && value !== null) text(value, path);
}

// An asset or relation with its text fields, and the properties and first and last seen that a
// service storing them adds.
function element<T>(value: unknown, path: string, names: readonly string[]): T {
  const source = fields<Record<string, unknown>>(value, path, names);
  if (source.properties !== undefined) object(source.properties, `${path}.properties`);
  optionalTextOrNull(source.first_seen, `${path}.first_seen`);
  optionalTextOrNull(source.last_seen, `${path}.last_seen`);
  return source as T;
}

// Nodes in walk order with a relation between each two of them.
function walk(value: unknown, path: string): PathCell {
  const source = object(value, path);
  const nodes = array(source.nodes, `${path}.nodes`);
  const relations = array(source.relations, `${path}.relations`);
  nodes.forEach((node, i) => element<AssetCell>(node, `${path}.nodes[${i}]`, kAssetFields));
  relations.forEach((relation, i) => element<RelationCell>(relation, `${path}.relations[${i}]`, kRelationFields));
  if (nodes.length === 0) fail(`${path}.nodes`, "a list of at least one node", undefined);
  if (relations.length !== nodes.length - 1) {
    throw new ShapeError(`${path} has ${nodes.length} nodes and ${relations.length} relations, not one relation fewer than nodes`);
  }
  return source as unknown as PathCell;
}

function column(value: unknown, path: string): Column {
  const source = fields<Column>(value, path, ["name", "type"]);
  if (!kColumnTypes.includes(source.type)) {
    throw new ShapeError(`${path}.type is "${source.type}", not one of ${kColumnTypes.join(", ")}`);
  }
  return source;
}

// A cell as its column's type says; a row longer than the columns has properties at its end,
// as the service writes them. A property is any JSON value: a stored one comes in its own type.
function cell(value: unknown, type: ColumnType, path: string): Cell {
  if (value === null) return null;
  switch (type) {
    case "asset":
      return element<AssetCell>(value, path, kAssetFields);
    case "relation":
      return element<RelationCell>(value, path, kRelationFields);
    case "list":
      return array(value, path) as Cell;
    case "path":
      return walk(value, path);
    case "property":
      return value as Cell;
  }
}

// An integer that a double cannot hold keeps its digits as a bigint, where the parser hands the
// reviver the number's text (Chromium does, node 20 does not).
export function exactIntegers(_key: string, value: unknown, context?: { source?: string }): unknown {
  if (typeof value !== "number" || Number.isSafeInteger(value) || context?.source === undefined) return value;
  return /^-?\d+$/.test(context.source) ? BigInt(context.source) : value;
}

function decode<T>(body: string, read: (root: unknown) => T): Decoded<T> {
  let root: unknown;
  try {
    root = JSON.parse(body, exactIntegers as (key: string, value: unknown) => unknown);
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
    const items = array(answer.items, "items");
    items.forEach((row, r) =>
      array(row, `items[${r}]`).forEach((value, c) => cell(value, columns[c]?.type ?? "property", `items[${r}][${c}]`)),
    );
    count(answer.execution_time_ms, "execution_time_ms");
    if (answer.as_of !== undefined) text(answer.as_of, "as_of");
    return answer as unknown as QueryAnswer;
  });
}

function schemaProperty(value: unknown, path: string): SchemaProperty {
  const source = object(value, path);
  const property: SchemaProperty = { name: text(source.name, `${path}.name`), kinds: texts(source.kinds, `${path}.kinds`) };
  if (source.description !== undefined && source.description !== null) property.description = text(source.description, `${path}.description`);
  return property;
}

// The properties of each type, by type name.
function typeProperties(value: unknown, path: string): TypeProperties {
  return Object.fromEntries(
    Object.entries(object(value, path)).map(([type, list]) => [
      type,
      array(list, `${path}.${type}`).map((item, i) => schemaProperty(item, `${path}.${type}[${i}]`)),
    ]),
  );
}

export function decodeSchema(body: string): Decoded<Schema> {
  return decode(body, (root) => {
    const schema = object(root, "the schema");
    const decoded: Schema = {
      vertices: texts(schema.vertices, "vertices"),
      edges: array(schema.edges, "edges").map((edge, i) => fields<RelationType>(edge, `edges[${i}]`, kRelationTypeFields)),
    };
    if (schema.asset_properties !== undefined) decoded.asset_properties = typeProperties(schema.asset_properties, "asset_properties");
    if (schema.relation_properties !== undefined) {
      decoded.relation_properties = typeProperties(schema.relation_properties, "relation_properties");
    }
    return decoded;
  });
}

// A count per type name; a type named like an Object member stays a plain entry.
function typeCounts(value: unknown, path: string): Record<string, number> {
  return Object.fromEntries(Object.entries(object(value, path)).map(([type, n]) => [type, count(n, `${path}.${type}`)]));
}

export function decodeDatabaseFigures(body: string): Decoded<DatabaseFigures> {
  return decode(body, (root) => {
    const figures = object(root, "the figures");
    const decoded: DatabaseFigures = {
      assets_count: count(figures.assets_count, "assets_count"),
      relations_count: count(figures.relations_count, "relations_count"),
    };
    if (figures.asset_types !== undefined) decoded.asset_types = typeCounts(figures.asset_types, "asset_types");
    if (figures.relation_types !== undefined) decoded.relation_types = typeCounts(figures.relation_types, "relation_types");
    return decoded;
  });
}

export function decodeSources(body: string): Decoded<string[]> {
  return decode(body, (root) => texts(root, "sources"));
}

const kRoles: readonly Role[] = ["reader", "operator", "admin"];

function textOrNull(value: unknown, path: string): string | null {
  return value === null ? null : text(value, path);
}

export function decodeSignedIn(body: string): Decoded<SignedIn> {
  return decode(body, (root) => {
    const who = object(root, "the sign-in");
    const role = text(who.role, "role");
    if (!kRoles.includes(role as Role)) fail("role", "reader, operator or admin", role);
    if (typeof who.authentication !== "boolean") fail("authentication", "a boolean", who.authentication);
    return {
      user: textOrNull(who.user, "user"),
      role: role as Role,
      key_id: who.key_id === null ? null : count(who.key_id, "key_id"),
      authentication: who.authentication,
    };
  });
}

export function decodeHistory(body: string): Decoded<HistoryEntry[]> {
  return decode(body, (root) =>
    array(root, "the history").map((item, i) => {
      const entry = object(item, `history[${i}]`);
      const status = text(entry.status, `history[${i}].status`);
      if (status !== "SUCCESS" && status !== "FAILURE") fail(`history[${i}].status`, "SUCCESS or FAILURE", status);
      return {
        id: count(entry.id, `history[${i}].id`),
        at: text(entry.at, `history[${i}].at`),
        user: textOrNull(entry.user, `history[${i}].user`),
        query: text(entry.query, `history[${i}].query`),
        status,
      };
    }),
  );
}

const kChangeKinds: readonly ChangeKind[] = ["asset_added", "asset_removed", "relation_added", "relation_removed", "property_changed"];

function assetRef(value: unknown, path: string): AssetRef {
  const source = object(value, path);
  return { type: text(source.type, `${path}.type`), key: text(source.key, `${path}.key`) };
}

// Each change names an asset or a relation, as its kind says; a property change names its property.
function change(value: unknown, path: string): Change {
  const source = object(value, path);
  const kind = text(source.change, `${path}.change`);
  if (!kChangeKinds.includes(kind as ChangeKind)) fail(`${path}.change`, `one of ${kChangeKinds.join(", ")}`, kind);
  const decoded: Change = { at: text(source.at, `${path}.at`), change: kind as ChangeKind, source: textOrNull(source.source ?? null, `${path}.source`) };
  if (source.asset !== undefined && source.asset !== null) decoded.asset = assetRef(source.asset, `${path}.asset`);
  if (source.relation !== undefined && source.relation !== null) {
    const relation = object(source.relation, `${path}.relation`);
    decoded.relation = {
      type: text(relation.type, `${path}.relation.type`),
      from: assetRef(relation.from, `${path}.relation.from`),
      to: assetRef(relation.to, `${path}.relation.to`),
    };
  }
  if (kind.startsWith("asset") && !decoded.asset) fail(`${path}.asset`, "an object", source.asset);
  if (kind.startsWith("relation") && !decoded.relation) fail(`${path}.relation`, "an object", source.relation);
  if (kind === "property_changed") {
    if (!decoded.asset && !decoded.relation) fail(`${path}.asset`, "an object", source.asset);
    decoded.property = text(source.property, `${path}.property`);
    decoded.old = (source.old ?? null) as PropertyValue;
    decoded.new = (source.new ?? null) as PropertyValue;
  }
  return decoded;
}

export function decodeChanges(body: string): Decoded<ChangesPage> {
  return decode(body, (root) => {
    const page = object(root, "the changes");
    return {
      changes: array(page.changes, "changes").map((item, i) => change(item, `changes[${i}]`)),
      next: textOrNull(page.next ?? null, "next"),
    };
  });
}
