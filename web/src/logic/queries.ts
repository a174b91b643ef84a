// Query texts the console writes for the user.
import type { Query, RelationType, Schema } from "../api/types.js";

// A label or relation type goes in as written when it is a plain name, back-quoted otherwise.
export function cypherName(name: string): string {
  if (/^[A-Za-z_][A-Za-z0-9_]*$/.test(name)) return name;
  return "`" + name.replaceAll("`", "``") + "`";
}

export function relationQuery(edge: RelationType): string {
  return (
    `MATCH (a:${cypherName(edge.from_type)})-[r:${cypherName(edge.relation_type)}]->` +
    `(b:${cypherName(edge.to_type)}) RETURN a, r, b LIMIT 25`
  );
}

// The values of one property of a type, most frequent first.
export function propertyQuery(owner: "asset" | "relation", type: string, property: string): string {
  const pattern = owner === "asset" ? `(n:${cypherName(type)})` : `()-[r:${cypherName(type)}]->()`;
  const value = `${owner === "asset" ? "n" : "r"}.${cypherName(property)}`;
  return `MATCH ${pattern} WHERE ${value} IS NOT NULL RETURN ${value}, count(*) ORDER BY count(*) DESC LIMIT 25`;
}

// An id goes as a parameter, never into the text; as a number when it is one, since ids are
// integers and a text compares with a number only as the database converts it.
export function idParameter(assetId: string): number | string {
  return /^\d{1,15}$/.test(assetId) ? Number(assetId) : assetId;
}

// The asset and its neighbours in either direction.
export function neighboursQuery(assetId: string): Query {
  return { q: "MATCH (a)-[r]-(b) WHERE a.id = $id RETURN a, r, b LIMIT 100", params: { id: idParameter(assetId) } };
}

export interface Example {
  title: string;
  query: string;
}

// A handful of starting points drawn from what the database holds.
export function exampleQueries(schema: Schema): Example[] {
  const examples: Example[] = [{ title: "Any 25 assets", query: "MATCH (n) RETURN n LIMIT 25" }];
  const vertices = [...schema.vertices].sort();
  const edges = [...schema.edges].sort((x, y) =>
    `${x.from_type} ${x.relation_type} ${x.to_type}`.localeCompare(`${y.from_type} ${y.relation_type} ${y.to_type}`),
  );
  if (vertices.length > 0) {
    const type = cypherName(vertices[0]);
    examples.push({ title: `Assets of type ${vertices[0]}`, query: `MATCH (a:${type}) RETURN a LIMIT 25` });
    examples.push({ title: `How many ${vertices[0]}`, query: `MATCH (a:${type}) RETURN count(a)` });
  }
  for (const edge of edges.slice(0, 3)) {
    examples.push({
      title: `${edge.from_type} ${edge.relation_type} ${edge.to_type}`,
      query: relationQuery(edge),
    });
  }
  if (edges.length > 0) {
    const edge = edges[0];
    examples.push({
      title: `${edge.from_type} values starting with a`,
      query:
        `MATCH (a:${cypherName(edge.from_type)})-[r:${cypherName(edge.relation_type)}]->(b) ` +
        `WHERE a.value STARTS WITH 'a' RETURN a.value, b.value LIMIT 25`,
    });
  }
  return examples;
}
