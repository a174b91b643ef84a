// The shapes of the service's JSON, as the handlers write them.

// A column's type: `list` holds the JSON array of `collect` and `labels`.
export type ColumnType = "asset" | "relation" | "property" | "list";

export interface Column {
  name: string;
  type: ColumnType;
}

// A stored property in its own JSON type; `properties(n)` answers a map of them. An integer
// beyond 2^53 is a bigint where the browser lets the parser keep its digits.
export type PropertyValue = string | number | bigint | boolean | null | PropertyValue[] | { [name: string]: PropertyValue };

export type Properties = Record<string, PropertyValue>;

// Properties and first and last seen come from services that store them; first and last seen
// are ISO 8601 UTC text, null when no source claims the asset.
export interface AssetCell {
  _id: string;
  type: string;
  key: string;
  properties?: Properties;
  first_seen?: string | null;
  last_seen?: string | null;
}

// `_id` is empty for a relation read without an id of its own.
export interface RelationCell {
  _id: string;
  from_id: string;
  to_id: string;
  type: string;
  properties?: Properties;
  first_seen?: string | null;
  last_seen?: string | null;
}

// The values of `collect` and the labels of a node.
export type ListCell = PropertyValue[];

// A built-in property is a text, a stored one any JSON value; any cell is null where the row has
// nothing (OPTIONAL MATCH, a missing value).
export type Cell = AssetCell | RelationCell | ListCell | PropertyValue;

export interface QueryAnswer {
  items: Cell[][];
  columns: Column[];
  execution_time_ms: number;
}

export interface RelationType {
  from_type: string;
  relation_type: string;
  to_type: string;
}

// A property of a type as the sources store it: the kinds seen, the description when declared.
export interface SchemaProperty {
  name: string;
  kinds: string[];
  description?: string;
}

export type TypeProperties = Record<string, SchemaProperty[]>;

export interface Schema {
  vertices: string[];
  edges: RelationType[];
  asset_properties?: TypeProperties;
  relation_properties?: TypeProperties;
}

export interface DatabaseFigures {
  assets_count: number;
  relations_count: number;
}

// What `params` of POST /api/query takes: scalars, or lists of scalars.
export type ScalarParameter = string | number | boolean | null;
export type ParameterValue = ScalarParameter | ScalarParameter[];
export type Parameters = Record<string, ParameterValue>;

// A query with the values its `$name` parameters stand for.
export interface Query {
  q: string;
  params?: Parameters;
}

// The roles, each allowed what the ones before it are.
export type Role = "reader" | "operator" | "admin";

// GET /api/me: with the routes open, user is null, role admin and authentication false.
export interface SignedIn {
  user: string | null;
  role: Role;
  key_id: number | null;
  authentication: boolean;
}

// A row of GET /api/history, newest first.
export interface HistoryEntry {
  id: number;
  at: string;
  user: string | null;
  query: string;
  status: "SUCCESS" | "FAILURE";
}
