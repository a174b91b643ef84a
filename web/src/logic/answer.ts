// The small questions asked of an answer's cells.
import type { AssetCell, Cell, ListCell, PathCell, RelationCell } from "../api/types.js";

export function isAsset(cell: Cell): cell is AssetCell {
  return typeof cell === "object" && cell !== null && !Array.isArray(cell) && "key" in cell && "_id" in cell;
}

export function isRelation(cell: Cell): cell is RelationCell {
  return typeof cell === "object" && cell !== null && !Array.isArray(cell) && "from_id" in cell && "_id" in cell;
}

export function isPath(cell: Cell): cell is PathCell {
  return (
    typeof cell === "object" && cell !== null && !Array.isArray(cell) &&
    Array.isArray((cell as PathCell).nodes) && Array.isArray((cell as PathCell).relations)
  );
}

export function isList(cell: Cell): cell is ListCell {
  return Array.isArray(cell);
}

// The assets and relations a cell holds: itself, a path's nodes and relations, or those among a
// list's items (`nodes(p)`, `relationships(p)`, `collect(n)`).
export function elementsOf(cell: Cell): { assets: AssetCell[]; relations: RelationCell[] } {
  if (isAsset(cell)) return { assets: [cell], relations: [] };
  if (isRelation(cell)) return { assets: [], relations: [cell] };
  if (isPath(cell)) return { assets: cell.nodes, relations: cell.relations };
  if (isList(cell)) {
    const items = cell as Cell[];
    return { assets: items.filter(isAsset), relations: items.filter(isRelation) };
  }
  return { assets: [], relations: [] };
}
