// The results: table, graph and JSON views of the last answer, its summary and downloads, the
// fields of a selected element, and neighbours added by a double click.
import { type ApiError, runQuery } from "./api/client.js";
import type { QueryAnswer } from "./api/types.js";
import { byId } from "./dom.js";
import { type ElementFields, ResultGraph } from "./graphview.js";
import { assetsById, kShownRows } from "./logic/cells.js";
import { toCSV } from "./logic/csv.js";
import { toGraphElements } from "./logic/graph.js";
import { neighboursQuery } from "./logic/queries.js";
import { setStatus, showError } from "./messages.js";
import { renderTable } from "./table.js";

type View = "table" | "graph" | "json";
const kViews: View[] = ["table", "graph", "json"];

function shownRows(result: QueryAnswer) {
  return result.items.length > kShownRows ? result.items.slice(0, kShownRows) : result.items;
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
  private current: View = "table";
  // Each answer has a serial; a view drawn for an earlier one is drawn again.
  private serial = 0;
  private drawnSerial = -1;
  private jsonSerial = -1;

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

  // `text` is the answer as the service sent it, for the JSON download.
  show(answer: QueryAnswer, text: string): void {
    this.answer = answer;
    this.answerText = text;
    this.serial++;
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
    byId("summary").textContent = "";
    byId("notice").hidden = true;
    this.enableDownloads(false);
    this.showEmpty();
    byId("view-json").textContent = "";
    void this.graph.show({ nodes: [], edges: [] });
    this.showDetails(null);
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
    byId("view-json").textContent = JSON.stringify(shown, null, 2);
  }

  private showDetails(selected: ElementFields | null): void {
    const panel = byId("details");
    if (!selected) {
      panel.hidden = true;
      return;
    }
    byId("details-fields").replaceChildren(
      ...selected.fields.map(([name, value]) => {
        const row = document.createElement("div");
        const dt = document.createElement("dt");
        dt.textContent = name;
        const dd = document.createElement("dd");
        dd.textContent = value;
        row.append(dt, dd);
        return row;
      }),
    );
    panel.querySelector("h2")!.textContent = selected.group === "asset" ? "Asset" : "Relation";
    panel.hidden = false;
  }

  // A double click on an asset adds its neighbours to the drawing, not to the table.
  private async expand(assetId: string): Promise<void> {
    try {
      const { value } = await runQuery(neighboursQuery(assetId));
      await this.graph.show(toGraphElements(value, this.graph.elements()), assetId);
      this.markDrawn(this.serial);
      byId("view-graph").dataset.expanded = assetId;
      setStatus(`Added the neighbours of asset #${assetId}`);
    } catch (error) {
      showError((error as ApiError).message);
    }
  }
}
