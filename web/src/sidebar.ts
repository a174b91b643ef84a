// The sidebar: database figures, sources (ticked ones filter the schema) and the schema itself,
// each type with its count in the whole database.
import { type ApiError, getDatabase, getSchema, getSources } from "./api/client.js";
import type { DatabaseFigures, RelationType, Schema, SchemaProperty, TypeProperties } from "./api/types.js";
import { byId } from "./dom.js";
import { SchemaGraph } from "./graphview.js";
import { colourOf } from "./logic/graph.js";
import { propertyQuery, relationQuery } from "./logic/queries.js";

type Owner = "asset" | "relation";

export class Sidebar {
  private readonly graph: SchemaGraph;
  private edges: RelationType[] = [];
  private sources: string[] = [];
  private figures: DatabaseFigures | null = null;

  constructor(
    private readonly writeQuery: (query: string) => void,
    private readonly onSchema: (schema: Schema) => void,
    private readonly onError: (error: ApiError) => void,
  ) {
    this.graph = new SchemaGraph(byId("schema-graph"), (index) => this.pick(index));
    byId("refresh").addEventListener("click", () => void this.refresh());
    byId("sources").addEventListener("change", () => void this.loadSchema());
  }

  // One call after the other: behind a password, the first one alone brings up the browser's prompt.
  async refresh(): Promise<void> {
    await this.loadFigures();
    await this.loadSources();
    await this.loadSchema();
  }

  async loadFigures(): Promise<void> {
    try {
      const figures = await getDatabase();
      this.figures = figures;
      byId("assets-count").textContent = figures.assets_count.toLocaleString("en");
      byId("relations-count").textContent = figures.relations_count.toLocaleString("en");
    } catch (error) {
      this.onError(error as ApiError);
    }
  }

  private async loadSources(): Promise<void> {
    const fieldset = byId<HTMLFieldSetElement>("sources");
    const unticked = new Set(
      [...fieldset.querySelectorAll<HTMLInputElement>("input[type=checkbox]")].filter((box) => !box.checked).map((box) => box.value),
    );
    try {
      this.sources = (await getSources()).sort();
    } catch (error) {
      this.onError(error as ApiError);
      return;
    }
    const legend = fieldset.querySelector("legend")!;
    const items = this.sources.map((name) => {
      const label = document.createElement("label");
      label.className = "source";
      const box = document.createElement("input");
      box.type = "checkbox";
      box.value = name;
      box.checked = !unticked.has(name);
      label.append(box, " ", name);
      return label;
    });
    if (items.length === 0) {
      const empty = document.createElement("p");
      empty.className = "muted";
      empty.textContent = "No importer is registered.";
      fieldset.replaceChildren(legend, empty);
    } else {
      fieldset.replaceChildren(legend, ...items);
    }
  }

  private ticked(): string[] | undefined {
    const boxes = [...byId("sources").querySelectorAll<HTMLInputElement>("input[type=checkbox]")];
    if (boxes.every((box) => box.checked)) return undefined;
    return boxes.filter((box) => box.checked).map((box) => box.value);
  }

  async loadSchema(): Promise<void> {
    let schema: Schema;
    try {
      schema = await getSchema(this.ticked());
    } catch (error) {
      this.onError(error as ApiError);
      return;
    }
    const assetProperties = schema.asset_properties ?? {};
    const relationProperties = schema.relation_properties ?? {};
    const vertices = [...new Set([...schema.vertices, ...Object.keys(assetProperties)])].sort();
    this.edges = [...schema.edges].sort((a, b) =>
      `${a.from_type}\u0000${a.relation_type}\u0000${a.to_type}`.localeCompare(`${b.from_type}\u0000${b.relation_type}\u0000${b.to_type}`),
    );
    byId("schema-vertices").replaceChildren(...vertices.map((name) => this.typeItem("asset", name, assetProperties)));
    const relationTypes = Object.keys(relationProperties).sort();
    byId("relation-properties-title").hidden = relationTypes.length === 0;
    const relationList = byId("schema-relation-properties");
    relationList.hidden = relationTypes.length === 0;
    relationList.replaceChildren(...relationTypes.map((name) => this.typeItem("relation", name, relationProperties)));
    // One item per relation type with its count, holding the pairs of end types it joins.
    const byType = new Map<string, HTMLLIElement[]>();
    this.edges.forEach((edge, index) => {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.className = "relation";
      button.dataset.index = String(index);
      button.title = "Write a query for this relation type";
      button.textContent = `${edge.from_type} –${edge.relation_type}→ ${edge.to_type}`;
      button.addEventListener("click", () => this.pick(index));
      item.append(button);
      byType.set(edge.relation_type, [...(byType.get(edge.relation_type) ?? []), item]);
    });
    byId("schema-edges").replaceChildren(
      ...[...byType.keys()].sort().map((type) => {
        const item = document.createElement("li");
        item.dataset.type = type;
        const name = document.createElement("span");
        name.className = "type-name";
        name.textContent = type;
        const ends = document.createElement("ul");
        ends.className = "relation-ends";
        ends.setAttribute("aria-label", `End types of ${type}`);
        ends.append(...byType.get(type)!);
        item.append(name, ...this.countOf("relation", type), ends);
        return item;
      }),
    );
    this.graph.show(vertices, this.edges);
    this.onSchema({ vertices, edges: this.edges });
  }

  // A type with its properties, folded; a click on one writes the query of its values.
  private typeItem(owner: Owner, name: string, properties: TypeProperties): HTMLLIElement {
    const item = document.createElement("li");
    item.dataset.type = name;
    const label = document.createElement("span");
    label.className = "type-name";
    label.textContent = name;
    const head: (Node | string)[] = [label];
    if (owner === "asset") {
      const dot = document.createElement("span");
      dot.className = "dot";
      dot.style.background = colourOf(name);
      head.unshift(dot, " ");
    }
    head.push(...this.countOf(owner, name));
    const own = Object.hasOwn(properties, name) ? properties[name] : [];
    if (own.length === 0) {
      item.append(...head);
      return item;
    }
    const details = document.createElement("details");
    const summary = document.createElement("summary");
    const count = document.createElement("span");
    count.className = "property-count";
    count.textContent = String(own.length);
    count.title = `${own.length} ${own.length === 1 ? "property" : "properties"}`;
    summary.append(...head, " ", count);
    const list = document.createElement("ul");
    list.className = "property-list";
    list.setAttribute("aria-label", `Properties of ${name}`);
    list.append(...own.map((property) => this.propertyItem(owner, name, property)));
    details.append(summary, list);
    item.append(details);
    return item;
  }

  // The count of a type from the figures, none from a service that keeps no counts per type.
  private countOf(owner: Owner, type: string): HTMLElement[] {
    const counts = owner === "asset" ? this.figures?.asset_types : this.figures?.relation_types;
    if (counts === undefined) return [];
    const n = Object.hasOwn(counts, type) ? counts[type] : 0;
    const count = document.createElement("span");
    count.className = "type-count";
    count.textContent = n.toLocaleString("en");
    const noun = owner === "asset" ? (n === 1 ? "asset" : "assets") : n === 1 ? "relation" : "relations";
    count.title = `${n.toLocaleString("en")} ${noun} of this type in the database`;
    return [count];
  }

  private propertyItem(owner: Owner, type: string, property: SchemaProperty): HTMLLIElement {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "property";
    button.dataset.property = property.name;
    const kinds = document.createElement("span");
    kinds.className = "kinds";
    kinds.textContent = property.kinds.join(" | ");
    button.append(property.name, " ", kinds);
    button.title = (property.description ? `${property.description}. ` : "") + "Write a query for the values of this property";
    button.addEventListener("click", () => this.writeQuery(propertyQuery(owner, type, property.name)));
    item.append(button);
    return item;
  }

  private pick(index: number): void {
    const edge = this.edges[index];
    if (edge) this.writeQuery(relationQuery(edge));
  }
}
