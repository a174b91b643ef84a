// The sidebar: database figures, sources (ticked ones filter the schema) and the schema itself.
import { type ApiError, getDatabase, getSchema, getSources } from "./api/client.js";
import type { RelationType, Schema } from "./api/types.js";
import { byId } from "./dom.js";
import { SchemaGraph } from "./graphview.js";
import { colourOf } from "./logic/graph.js";
import { relationQuery } from "./logic/queries.js";

export class Sidebar {
  private readonly graph: SchemaGraph;
  private edges: RelationType[] = [];
  private sources: string[] = [];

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
    const vertices = [...schema.vertices].sort();
    this.edges = [...schema.edges].sort((a, b) =>
      `${a.from_type}\u0000${a.relation_type}\u0000${a.to_type}`.localeCompare(`${b.from_type}\u0000${b.relation_type}\u0000${b.to_type}`),
    );
    byId("schema-vertices").replaceChildren(
      ...vertices.map((name) => {
        const item = document.createElement("li");
        const dot = document.createElement("span");
        dot.className = "dot";
        dot.style.background = colourOf(name);
        item.append(dot, name);
        return item;
      }),
    );
    byId("schema-edges").replaceChildren(
      ...this.edges.map((edge, index) => {
        const item = document.createElement("li");
        const button = document.createElement("button");
        button.type = "button";
        button.className = "relation";
        button.dataset.index = String(index);
        button.title = "Write a query for this relation type";
        button.textContent = `${edge.from_type} –${edge.relation_type}→ ${edge.to_type}`;
        button.addEventListener("click", () => this.pick(index));
        item.append(button);
        return item;
      }),
    );
    this.graph.show(vertices, this.edges);
    this.onSchema({ vertices, edges: this.edges });
  }

  private pick(index: number): void {
    const edge = this.edges[index];
    if (edge) this.writeQuery(relationQuery(edge));
  }
}
