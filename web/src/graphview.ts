// Drawings with Cytoscape.js and the fcose force-directed layout: the result graph and the schema.
import cytoscape, { type Core, type ElementDefinition, type StylesheetJson } from "cytoscape";
import fcose from "cytoscape-fcose";
import type { Properties } from "./api/types.js";
import { colourOf, type Described, type GraphElements } from "./logic/graph.js";
import { type Palette, palette } from "./theme.js";

cytoscape.use(fcose);

function styles(colours: Palette, small: boolean): StylesheetJson {
  return [
    {
      selector: "node",
      style: {
        "background-color": "data(colour)",
        label: "data(label)",
        color: colours.text,
        "font-size": small ? 10 : 11,
        "text-valign": "bottom",
        "text-margin-y": 3,
        "min-zoomed-font-size": 9,
        width: small ? 18 : 22,
        height: small ? 18 : 22,
        "border-width": 1,
        "border-color": colours.background,
      },
    },
    {
      selector: "edge",
      style: {
        width: 1.4,
        "line-color": colours.edge,
        "target-arrow-color": colours.edge,
        "target-arrow-shape": "triangle",
        "curve-style": "bezier",
        label: "data(label)",
        "font-size": small ? 9 : 9,
        color: colours.muted,
        "text-rotation": "autorotate",
        "text-background-color": colours.background,
        "text-background-opacity": 0.8,
        "text-background-padding": "1px",
        "min-zoomed-font-size": 9,
      },
    },
    {
      selector: "edge.loop",
      style: { "curve-style": "bezier", "loop-direction": "-45deg", "loop-sweep": "-90deg" },
    },
    {
      selector: ":selected",
      style: { "border-width": 3, "border-color": colours.highlight, "line-color": colours.highlight, "target-arrow-color": colours.highlight },
    },
  ];
}

const kLargestFitZoom = 1.3;

function layoutOptions(randomize: boolean, count: number) {
  return {
    name: "fcose",
    quality: "default",
    randomize,
    animate: false,
    fit: true,
    padding: 24,
    nodeRepulsion: count > 200 ? 9000 : 6000,
    idealEdgeLength: count > 200 ? 45 : 70,
    numIter: 2500,
  } as cytoscape.LayoutOptions;
}

function create(container: HTMLElement, small: boolean): Core {
  const cy = cytoscape({
    container,
    style: styles(palette(), small),
    minZoom: 0.05,
    maxZoom: 4,
    boxSelectionEnabled: false,
  });
  window.matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => cy.style(styles(palette(), small)));
  return cy;
}

// What the details show of a selected element: its fields, its properties when the service
// stores them, and for an asset its id, by which its sources' claims are asked.
export interface ElementFields {
  group: "asset" | "relation";
  id: string;
  fields: [string, string][];
  properties?: Properties;
}

function seenFields(data: Described): [string, string][] {
  const fields: [string, string][] = [];
  if (data.first_seen !== undefined) fields.push(["first seen", data.first_seen ?? "never"]);
  if (data.last_seen !== undefined) fields.push(["last seen", data.last_seen ?? "never"]);
  return fields;
}

export class ResultGraph {
  private readonly cy: Core;
  private drawn: GraphElements = { nodes: [], edges: [] };

  constructor(
    container: HTMLElement,
    onSelect: (fields: ElementFields | null) => void,
    onExpand: (assetId: string) => void,
  ) {
    this.cy = create(container, false);
    this.cy.on("tap", "node", (event) => {
      const data = event.target.data();
      onSelect({
        group: "asset",
        id: data.id,
        fields: [["id", data.id], ["type", data.known ? data.type : "(not in the result)"], ["value", data.key], ...seenFields(data)],
        properties: data.properties,
      });
    });
    this.cy.on("tap", "edge", (event) => {
      const data = event.target.data();
      const name = (id: string) => this.cy.getElementById(id).data("label") ?? id;
      onSelect({
        group: "relation",
        id: data.id,
        fields: [
          ["id", data.id],
          ["type", data.label],
          ["from", `${name(data.source)} (#${data.source})`],
          ["to", `${name(data.target)} (#${data.target})`],
          ...seenFields(data),
        ],
        properties: data.properties,
      });
    });
    this.cy.on("tap", (event) => {
      if (event.target === this.cy) onSelect(null);
    });
    this.cy.on("dbltap", "node", (event) => onExpand(event.target.id()));
  }

  elements(): GraphElements {
    return this.drawn;
  }

  // Where each node sits on the screen, relative to the drawing's box.
  renderedNodes(): { id: string; label: string; x: number; y: number }[] {
    return this.cy.nodes().map((node) => ({ id: node.id(), label: node.data("label"), ...node.renderedPosition() }));
  }

  counts(): { nodes: number; edges: number } {
    return { nodes: this.cy.nodes().length, edges: this.cy.edges().length };
  }

  // Resolves when the layout has placed every node. With `around`, the nodes already drawn start
  // where they were and the new ones start at that node, so an expansion does not reshuffle.
  show(elements: GraphElements, around?: string): Promise<void> {
    const cy = this.cy;
    const previous = new Map<string, { x: number; y: number }>();
    if (around !== undefined) cy.nodes().forEach((node) => void previous.set(node.id(), { ...node.position() }));
    const definitions: ElementDefinition[] = [];
    const start = previous.get(around ?? "") ?? { x: 0, y: 0 };
    for (const node of elements.nodes) {
      definitions.push({
        group: "nodes",
        data: {
          id: node.id,
          label: node.known ? `${node.type} ${node.key}` : node.key,
          type: node.type,
          key: node.key,
          known: node.known,
          colour: colourOf(node.type),
          properties: node.properties,
          first_seen: node.first_seen,
          last_seen: node.last_seen,
        },
        position: around !== undefined ? { ...(previous.get(node.id) ?? start) } : undefined,
      });
    }
    for (const edge of elements.edges) {
      definitions.push({
        group: "edges",
        data: {
          id: `r${edge.id}`,
          source: edge.source,
          target: edge.target,
          label: edge.type,
          properties: edge.properties,
          first_seen: edge.first_seen,
          last_seen: edge.last_seen,
        },
        classes: edge.source === edge.target ? "loop" : "",
      });
    }
    this.drawn = elements;
    return new Promise((resolve) => {
      cy.batch(() => {
        cy.elements().remove();
        cy.add(definitions);
      });
      if (cy.nodes().length === 0) {
        resolve();
        return;
      }
      const layout = cy.layout(layoutOptions(around === undefined, cy.nodes().length));
      layout.one("layoutstop", () => {
        // A handful of nodes would otherwise fill the screen.
        if (cy.zoom() > kLargestFitZoom) {
          cy.zoom(kLargestFitZoom);
          cy.center();
        }
        resolve();
      });
      layout.run();
    });
  }

  resize(): void {
    this.cy.resize();
    this.cy.fit(undefined, 24);
  }
}

export class SchemaGraph {
  private readonly cy: Core;

  constructor(container: HTMLElement, onRelation: (index: number) => void) {
    this.cy = create(container, true);
    this.cy.on("tap", "edge", (event) => onRelation(Number(event.target.data("index"))));
  }

  show(vertices: string[], edges: { from_type: string; relation_type: string; to_type: string }[]): void {
    const cy = this.cy;
    const names = new Set(vertices);
    for (const edge of edges) names.add(edge.from_type).add(edge.to_type);
    cy.batch(() => {
      cy.elements().remove();
      cy.add([...names].map((name) => ({ group: "nodes" as const, data: { id: `t:${name}`, label: name, colour: colourOf(name) } })));
      cy.add(
        edges.map((edge, index) => ({
          group: "edges" as const,
          data: { id: `e${index}`, index, source: `t:${edge.from_type}`, target: `t:${edge.to_type}`, label: edge.relation_type },
          classes: edge.from_type === edge.to_type ? "loop" : "",
        })),
      );
    });
    if (cy.nodes().length > 0) cy.layout(layoutOptions(true, cy.nodes().length)).run();
  }

  resize(): void {
    this.cy.resize();
    this.cy.fit(undefined, 12);
  }
}
