// The small questions asked of an answer's cells.
import type { AssetCell, Cell, ListCell, RelationCell } from "../api/types.js";

export function isAsset(cell: Cell): cell is AssetCell {
  return typeof cell === "object" && cell !== null && !Array.isArray(cell) && "key" in cell;
}

export function isRelation(cell: Cell): cell is RelationCell {
  return typeof cell === "object" && cell !== null && !Array.isArray(cell) && "from_id" in cell;
}

export function isList(cell: Cell): cell is ListCell {
  return Array.isArray(cell);
}
