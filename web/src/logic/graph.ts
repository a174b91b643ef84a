// The elements a result draws: every asset and relation once, those of paths and lists too. A relation whose end is not in the
// result still gets that end, as a node that only knows its id. Relations come without an id of
// their own, and the same relation of two sources is one row each: they are one edge, known by
// their ends and type.
import type { AssetCell, Properties, QueryAnswer, RelationCell } from "../api/types.js";
import { elementsOf } from "./answer.js";

export function relationId(relation: RelationCell): string {
  return relation._id !== "" ? relation._id : `${relation.from_id}-${relation.type}->${relation.to_id}`;
}

// What a service that stores properties adds to an element; absent from other services.
export interface Described {
  properties?: Properties;
  first_seen?: string | null;
  last_seen?: string | null;
}

export interface GraphNode extends Described {
  id: string;
  type: string;
  key: string;
  known: boolean;
}

export interface GraphEdge extends Described {
  id: string;
  source: string;
  target: string;
  type: string;
}

// Only the fields the cell has, so that an element of an older service stays as it was.
function described(cell: AssetCell | RelationCell): Described {
  const out: Described = {};
  if (cell.properties !== undefined) out.properties = cell.properties;
  if (cell.first_seen !== undefined) out.first_seen = cell.first_seen;
  if (cell.last_seen !== undefined) out.last_seen = cell.last_seen;
  return out;
}

export interface GraphElements {
  nodes: GraphNode[];
  edges: GraphEdge[];
}

export function toGraphElements(answer: QueryAnswer, into?: GraphElements): GraphElements {
  const nodes = new Map<string, GraphNode>();
  const edges = new Map<string, GraphEdge>();
  for (const node of into?.nodes ?? []) nodes.set(node.id, node);
  for (const edge of into?.edges ?? []) edges.set(edge.id, edge);
  const held = answer.items.flatMap((row) => row.map(elementsOf));
  for (const { assets } of held) {
    for (const asset of assets) {
      nodes.set(asset._id, { id: asset._id, type: asset.type, key: asset.key, known: true, ...described(asset) });
    }
  }
  for (const { relations } of held) {
    for (const relation of relations) {
      const id = relationId(relation);
      if (edges.has(id)) continue;
      for (const end of [relation.from_id, relation.to_id]) {
        if (!nodes.has(end)) nodes.set(end, { id: end, type: "", key: `#${end}`, known: false });
      }
      edges.set(id, { id, source: relation.from_id, target: relation.to_id, type: relation.type, ...described(relation) });
    }
  }
  return { nodes: [...nodes.values()], edges: [...edges.values()] };
}

const kPalette = [
  "#4e79a7", "#f28e2b", "#e15759", "#59a14f", "#b07aa1", "#edc948",
  "#76b7b2", "#ff9da7", "#9c755f", "#8cd17d", "#d37295", "#86bcb6",
];

// One colour per asset type: the palette in the order types are first seen (the schema shows them
// sorted, so a console sees them in the same order every time), then hues spread by the golden angle.
export class TypeColours {
  private readonly colours = new Map<string, string>();

  of(type: string): string {
    if (type === "") return "#9a9a9a";
    let colour = this.colours.get(type);
    if (colour === undefined) {
      const index = this.colours.size;
      colour = index < kPalette.length ? kPalette[index] : `hsl(${Math.round((index * 137.508) % 360)}, 55%, 55%)`;
      this.colours.set(type, colour);
    }
    return colour;
  }
}

export const typeColours = new TypeColours();
export const colourOf = (type: string): string => typeColours.of(type);
