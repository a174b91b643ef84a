// The results: table, graph and JSON views of the last answer, its summary and downloads, the
// fields of a selected element, and neighbours added by a double click.
import { type ApiError, runQuery } from "./api/client.js";
import type { Properties, Query, QueryAnswer } from "./api/types.js";
import { byId } from "./dom.js";
import { type ElementFields, ResultGraph } from "./graphview.js";
import { assetsById, jsonText, kShownRows } from "./logic/cells.js";
import { toCSV } from "./logic/csv.js";
import { toGraphElements } from "./logic/graph.js";
import { type Claim, claimsOf, claimsQuery, currentSources, valueText } from "./logic/properties.js";
import { neighboursQuery } from "./logic/queries.js";
import { setStatus, showError } from "./messages.js";
import { renderTable } from "./table.js";

type View = "table" | "graph" | "json";
const kViews: View[] = ["table", "graph", "json"];

function shownRows(result: QueryAnswer) {
  return result.items.length > kShownRows ? result.items.slice(0, kShownRows) : result.items;
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, text?: string, className?: string): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  if (text !== undefined) made.textContent = text;
  if (className) made.className = className;
  return made;
}

// Name and value rows; `classOf` may mark a row's value.
function fieldList(rows: [string, string][], classOf?: (name: string) => string): HTMLDListElement {
  const list = element("dl");
  for (const [name, value] of rows) {
    const row = element("div");
    row.append(element("dt", name), element("dd", value, classOf?.(name)));
    list.append(row);
  }
  return list;
}

function propertyRows(properties: Properties): [string, string][] {
  return Object.entries(properties).map(([name, value]) => [name, valueText(value)]);
}

// Each source's claim: its first and last seen and its values, the ones the asset shows marked.
function renderClaims(host: HTMLElement, claims: Claim[]): void {
  const current = currentSources(claims);
  const parts: HTMLElement[] = [element("h3", "Sources")];
  if (claims.length === 0) parts.push(element("p", "No source claims this asset.", "muted"));
  for (const claim of claims) {
    const section = element("section", undefined, "claim");
    section.dataset.source = claim.source;
    section.append(element("h4", claim.source));
    // A service that keeps no first and last seen sends neither.
    if (claim.first_seen !== null || claim.last_seen !== null) {
      section.append(element("p", `first seen ${claim.first_seen ?? "never"}, last seen ${claim.last_seen ?? "never"}`, "seen"));
    }
    const rows = propertyRows(claim.properties);
    if (rows.length === 0) {
      section.append(element("p", "No properties.", "muted"));
    } else {
      const list = fieldList(rows, (name) => (current.get(name) === claim.source ? "current" : "superseded"));
      for (const dd of list.querySelectorAll("dd")) {
        dd.title = dd.className === "current" ? "The asset shows this value" : "The asset shows another source's value";
      }
      section.append(list);
    }
    parts.push(section);
  }
  host.replaceChildren(...parts);
}

function download(name: string, type: string, content: string): void {
  const url = URL.createObjectURL(new Blob([content], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export class Results {
  private readonly graph: ResultGraph;
  private answer: QueryAnswer | null = null;
  private answerText = "";
  // The moment the answer is of, for the queries its drawing asks further.
  private asOf: string | undefined;
  private current: View = "table";
  // Each answer has a serial; a view drawn for an earlier one is drawn again.
  private serial = 0;
  private drawnSerial = -1;
  private jsonSerial = -1;
  // Each selection has a serial; the claims of an earlier one are not shown.
  private selectionSerial = 0;

  constructor() {
    this.graph = new ResultGraph(byId("graph"), (selected) => this.showDetails(selected), (id) => void this.expand(id));
    (window as unknown as { lorvexGraph: unknown }).lorvexGraph = { nodes: () => this.graph.renderedNodes() };
    byId("details-close").addEventListener("click", () => this.showDetails(null));
    for (const name of kViews) {
      const tab = byId(`tab-${name}`);
      tab.addEventListener("click", () => this.select(name));
      tab.addEventListener("keydown", (event) => {
        const index = kViews.indexOf(name);
        if (event.key === "ArrowRight") this.select(kViews[(index + 1) % kViews.length], true);
        else if (event.key === "ArrowLeft") this.select(kViews[(index + kViews.length - 1) % kViews.length], true);
        else return;
        event.preventDefault();
      });
    }
    byId("download-csv").addEventListener("click", () => this.answer && download("lorvex-result.csv", "text/csv", toCSV(this.answer)));
    byId("download-json").addEventListener("click", () => this.answer && download("lorvex-result.json", "application/json", this.answerText));
    window.addEventListener("resize", () => {
      if (this.current === "graph") this.graph.resize();
    });
    this.showEmpty();
  }

  // `text` is the answer as the service sent it, for the JSON download; `asOf` the moment it is of.
  show(answer: QueryAnswer, text: string, asOf?: string): void {
    this.answer = answer;
    this.answerText = text;
    this.serial++;
    this.markMoment(asOf);
    const count = answer.items.length;
    byId("summary").textContent =
      `${count.toLocaleString("en")} ${count === 1 ? "row" : "rows"} in ${answer.execution_time_ms.toLocaleString("en")} ms`;
    const notice = byId("notice");
    notice.hidden = count <= kShownRows;
    notice.textContent = `Showing the first ${kShownRows.toLocaleString("en")} of ${count.toLocaleString("en")} rows; the downloads hold them all.`;
    this.enableDownloads(true);
    this.renderTable(answer);
    this.renderCurrent();
  }

  // The views of an earlier answer go, so that they are not taken for a failed query's.
  clear(): void {
    this.answer = null;
    this.answerText = "";
    this.serial++;
    this.markMoment(undefined);
    byId("summary").textContent = "";
    byId("notice").hidden = true;
    this.enableDownloads(false);
    this.showEmpty();
    byId("view-json").textContent = "";
    void this.graph.show({ nodes: [], edges: [] });
    this.showDetails(null);
  }

  // An answer of the past says so above every view.
  private markMoment(asOf: string | undefined): void {
    this.asOf = asOf;
    const mark = byId("as-of-mark");
    mark.hidden = asOf === undefined;
    mark.textContent = asOf === undefined ? "" : `As of ${asOf}: the graph as it was then`;
    const section = byId("view-table").closest<HTMLElement>(".results")!;
    if (asOf === undefined) delete section.dataset.asOf;
    else section.dataset.asOf = asOf;
  }

  private enableDownloads(enabled: boolean): void {
    byId<HTMLButtonElement>("download-csv").disabled = !enabled;
    byId<HTMLButtonElement>("download-json").disabled = !enabled;
  }

  private showEmpty(): void {
    const hint = document.createElement("p");
    hint.className = "empty";
    hint.textContent = "Run a query (Ctrl+Enter) to see its rows here.";
    byId("view-table").replaceChildren(hint);
  }

  private select(view: View, focus = false): void {
    this.current = view;
    for (const name of kViews) {
      const tab = byId(`tab-${name}`);
      const selected = name === view;
      tab.setAttribute("aria-selected", String(selected));
      tab.tabIndex = selected ? 0 : -1;
      byId(`view-${name}`).hidden = !selected;
      if (selected && focus) tab.focus();
    }
    this.renderCurrent();
  }

  private renderCurrent(): void {
    if (!this.answer) return;
    if (this.current === "graph") void this.renderGraph(this.answer);
    if (this.current === "json") this.renderJSON(this.answer);
  }

  private renderTable(result: QueryAnswer): void {
    performance.mark("lorvex:table-start");
    const rows = shownRows(result);
    const view = byId("view-table");
    renderTable(view, result.columns, rows, assetsById({ ...result, items: rows }));
    void view.offsetHeight;
    performance.measure("lorvex:table-render", "lorvex:table-start");
    view.dataset.serial = String(this.serial);
  }

  private async renderGraph(result: QueryAnswer): Promise<void> {
    if (this.drawnSerial === this.serial) return;
    const mine = this.serial;
    this.drawnSerial = this.serial;
    this.showDetails(null);
    this.graph.resize();
    performance.mark("lorvex:graph-start");
    await this.graph.show(toGraphElements({ ...result, items: shownRows(result) }));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    performance.measure("lorvex:graph-render", "lorvex:graph-start");
    if (mine === this.serial) this.markDrawn(mine);
  }

  // What the drawing holds, for a look from outside (the browser tests read it).
  private markDrawn(mark: number): void {
    const counts = this.graph.counts();
    const view = byId("view-graph");
    view.dataset.nodes = String(counts.nodes);
    view.dataset.edges = String(counts.edges);
    view.dataset.serial = String(mark);
  }

  private renderJSON(result: QueryAnswer): void {
    if (this.jsonSerial === this.serial) return;
    this.jsonSerial = this.serial;
    const shown = result.items.length > kShownRows ? { ...result, items: shownRows(result) } : result;
    byId("view-json").textContent = jsonText(shown, 2);
  }

  private showDetails(selected: ElementFields | null): void {
    const panel = byId("details");
    const mine = ++this.selectionSerial;
    const sources = byId("details-sources");
    sources.replaceChildren();
    delete panel.dataset.sources;
    if (!selected) {
      panel.hidden = true;
      return;
    }
    byId("details-fields").replaceChildren(...fieldList(selected.fields).children);
    const properties = byId("details-properties");
    if (selected.properties === undefined) {
      properties.replaceChildren();
    } else {
      const rows = propertyRows(selected.properties);
      properties.replaceChildren(
        element("h3", "Properties"),
        rows.length > 0 ? fieldList(rows) : element("p", "No properties.", "muted"),
      );
    }
    panel.querySelector("h2")!.textContent = selected.group === "asset" ? "Asset" : "Relation";
    panel.hidden = false;
    if (selected.group === "asset") void this.showClaims(selected.id, mine);
  }

  private async showClaims(assetId: string, mine: number): Promise<void> {
    const host = byId("details-sources");
    let claims: Claim[];
    try {
      claims = claimsOf((await runQuery(this.atMoment(claimsQuery(assetId)))).value);
    } catch (error) {
      if (mine !== this.selectionSerial) return;
      host.replaceChildren(element("h3", "Sources"), element("p", (error as ApiError).message, "error-text"));
      byId("details").dataset.sources = "failed";
      return;
    }
    if (mine !== this.selectionSerial) return;
    renderClaims(host, claims);
    byId("details").dataset.sources = "loaded";
  }

  private atMoment(query: Query): Query {
    return this.asOf === undefined ? query : { ...query, as_of: this.asOf };
  }

  // A double click on an asset adds its neighbours to the drawing, not to the table.
  private async expand(assetId: string): Promise<void> {
    try {
      const { value } = await runQuery(this.atMoment(neighboursQuery(assetId)));
      await this.graph.show(toGraphElements(value, this.graph.elements()), assetId);
      this.markDrawn(this.serial);
      byId("view-graph").dataset.expanded = assetId;
      setStatus(`Added the neighbours of asset #${assetId}`);
    } catch (error) {
      showError((error as ApiError).message);
    }
  }
}
