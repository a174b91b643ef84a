// The shapes of the service's JSON answers, and the small questions asked of their cells.

export type ColumnType = "asset" | "relation" | "property";

export interface Column {
  name: string;
  type: ColumnType | string;
}

export interface AssetCell {
  _id: string;
  type: string;
  key: string;
}

export interface RelationCell {
  _id: string;
  from_id: string;
  to_id: string;
  type: string;
}

export type Cell = AssetCell | RelationCell | string | null;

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

export interface Schema {
  vertices: string[];
  edges: RelationType[];
}

export interface DatabaseFigures {
  assets_count: number;
  relations_count: number;
}

export function isAsset(cell: Cell): cell is AssetCell {
  return typeof cell === "object" && cell !== null && "key" in cell;
}

export function isRelation(cell: Cell): cell is RelationCell {
  return typeof cell === "object" && cell !== null && "from_id" in cell;
}
