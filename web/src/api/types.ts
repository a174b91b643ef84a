// The shapes of the service's JSON, as the handlers write them.

// A column's type: `list` holds the JSON array of `collect` and `labels`; `path` a walk.
export type ColumnType = "asset" | "relation" | "property" | "list" | "path";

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

// The values of `collect` and the labels of a node; `nodes(p)` and `relationships(p)` are lists
// of assets and relations.
export type ListCell = (PropertyValue | AssetCell | RelationCell)[];

// A path: its nodes in walk order and the relations between them, one fewer than the nodes. A
// relation walked against its direction has its ends as stored.
export interface PathCell {
  nodes: AssetCell[];
  relations: RelationCell[];
}

// A built-in property is a text, a stored one any JSON value; any cell is null where the row has
// nothing (OPTIONAL MATCH, a missing value).
export type Cell = AssetCell | RelationCell | PathCell | ListCell | PropertyValue;

// `as_of` echoes the moment a query ran against, when it named one.
export interface QueryAnswer {
  items: Cell[][];
  columns: Column[];
  execution_time_ms: number;
  as_of?: string;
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

// The counts per type come from services that keep them.
export interface DatabaseFigures {
  assets_count: number;
  relations_count: number;
  asset_types?: Record<string, number>;
  relation_types?: Record<string, number>;
}

// What `params` of POST /api/query takes: scalars, or lists of scalars.
export type ScalarParameter = string | number | boolean | null;
export type ParameterValue = ScalarParameter | ScalarParameter[];
export type Parameters = Record<string, ParameterValue>;

// A query with the values its `$name` parameters stand for, run against the graph as it was at
// `as_of` (ISO 8601 UTC) when that is given.
export interface Query {
  q: string;
  params?: Parameters;
  as_of?: string;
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

// A change of GET /api/changes, newest first. An asset change and a property change of a claim
// name the asset; a relation change and a property change of a relation name the relation.
export type ChangeKind = "asset_added" | "asset_removed" | "relation_added" | "relation_removed" | "property_changed";

export interface AssetRef {
  type: string;
  key: string;
}

export interface RelationRef {
  type: string;
  from: AssetRef;
  to: AssetRef;
}

export interface Change {
  at: string;
  change: ChangeKind;
  source: string | null;
  asset?: AssetRef;
  relation?: RelationRef;
  property?: string;
  old?: PropertyValue;
  new?: PropertyValue;
}

export interface ChangesPage {
  changes: Change[];
  next: string | null;
}

// What GET /api/changes is asked: the window, and optionally one source, one type, a page size
// and the cursor of the page before.
export interface ChangesRequest {
  since: string;
  until?: string;
  source?: string;
  type?: string;
  limit?: number;
  after?: string;
}
