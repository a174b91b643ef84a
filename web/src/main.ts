// The console: editor, results in three views, history, examples, sidebar and flush.
import "./style.css";
import { ApiError, flush, runQuery } from "./api.js";
import { createEditor } from "./editor.js";
import { type ElementFields, ResultGraph } from "./graphview.js";
import type { QueryAnswer, Schema } from "./logic/answer.js";
import { assetsById, kShownRows } from "./logic/cells.js";
import { toCSV } from "./logic/csv.js";
import { placesIn } from "./logic/errors.js";
import { toGraphElements } from "./logic/graph.js";
import { QueryHistory } from "./logic/history.js";
import { exampleQueries, neighboursQuery } from "./logic/queries.js";
import { Sidebar } from "./sidebar.js";
import { renderTable } from "./table.js";

type View = "table" | "graph" | "json";

function byId<T extends HTMLElement>(id: string): T {
  return document.getElementById(id) as T;
}

const history = new QueryHistory(window.localStorage);
let answer: QueryAnswer | null = null;
let answerText = "";
let current: View = "table";
let drawnSerial = -1;
let jsonSerial = -1;
let serial = 0;
let running = false;

const editor = createEditor(byId("editor-host"), history.list()[0] ?? "MATCH (n) RETURN n LIMIT 25", "editor-label", () => void run());
editor.view.focus();
performance.mark("lorvex:editable");
document.body.dataset.editable = "true";

function setStatus(text: string): void {
  byId("connection").textContent = text;
}

function showError(message: string): void {
  const box = byId("error");
  box.textContent = message;
  box.hidden = false;
}

function hideError(): void {
  byId("error").hidden = true;
  byId("error").textContent = "";
}

function reportApiError(error: ApiError): void {
  if (error.status === 401) setStatus("Not signed in: reload the page to sign in");
  else setStatus(error.message);
}

const graph = new ResultGraph(byId("graph"), showDetails, (id) => void expand(id));
(window as unknown as { lorvexGraph: unknown }).lorvexGraph = { nodes: () => graph.renderedNodes() };

function showDetails(selected: ElementFields | null): void {
  const panel = byId("details");
  if (!selected) {
    panel.hidden = true;
    return;
  }
  const list = byId("details-fields");
  list.replaceChildren(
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
byId("details-close").addEventListener("click", () => showDetails(null));

function shownRows(result: QueryAnswer) {
  return result.items.length > kShownRows ? result.items.slice(0, kShownRows) : result.items;
}

function renderTableView(result: QueryAnswer): void {
  performance.mark("lorvex:table-start");
  const rows = shownRows(result);
  renderTable(byId("view-table"), result.columns, rows, assetsById({ ...result, items: rows }));
  void byId("view-table").offsetHeight;
  performance.measure("lorvex:table-render", "lorvex:table-start");
  byId("view-table").dataset.serial = String(serial);
}

async function renderGraphView(result: QueryAnswer): Promise<void> {
  if (drawnSerial === serial) return;
  const mine = serial;
  drawnSerial = serial;
  showDetails(null);
  graph.resize();
  performance.mark("lorvex:graph-start");
  await graph.show(toGraphElements({ ...result, items: shownRows(result) }));
  await new Promise((resolve) => requestAnimationFrame(resolve));
  performance.measure("lorvex:graph-render", "lorvex:graph-start");
  if (mine === serial) markDrawn(mine);
}

// What the drawing holds, for a look from outside (the browser tests read it).
function markDrawn(mark: number): void {
  const counts = graph.counts();
  const view = byId("view-graph");
  view.dataset.nodes = String(counts.nodes);
  view.dataset.edges = String(counts.edges);
  view.dataset.serial = String(mark);
}

function renderJSONView(result: QueryAnswer): void {
  if (jsonSerial === serial) return;
  jsonSerial = serial;
  const shown = result.items.length > kShownRows ? { ...result, items: shownRows(result) } : result;
  byId("view-json").textContent = JSON.stringify(shown, null, 2);
}

function renderCurrent(): void {
  if (!answer) return;
  if (current === "graph") void renderGraphView(answer);
  if (current === "json") renderJSONView(answer);
}

const tabs: View[] = ["table", "graph", "json"];

function select(view: View, focus = false): void {
  current = view;
  for (const name of tabs) {
    const tab = byId(`tab-${name}`);
    const selected = name === view;
    tab.setAttribute("aria-selected", String(selected));
    tab.tabIndex = selected ? 0 : -1;
    byId(`view-${name}`).hidden = !selected;
    if (selected && focus) tab.focus();
  }
  renderCurrent();
}

for (const name of tabs) {
  const tab = byId(`tab-${name}`);
  tab.addEventListener("click", () => select(name));
  tab.addEventListener("keydown", (event) => {
    const index = tabs.indexOf(name);
    if (event.key === "ArrowRight") select(tabs[(index + 1) % tabs.length], true);
    else if (event.key === "ArrowLeft") select(tabs[(index + tabs.length - 1) % tabs.length], true);
    else return;
    event.preventDefault();
  });
}

// The views of an earlier answer go, so that they are not taken for the failed query's.
function clearResults(): void {
  answer = null;
  answerText = "";
  serial++;
  byId("summary").textContent = "";
  byId("notice").hidden = true;
  byId<HTMLButtonElement>("download-csv").disabled = true;
  byId<HTMLButtonElement>("download-json").disabled = true;
  showEmpty();
  byId("view-json").textContent = "";
  void graph.show({ nodes: [], edges: [] });
  showDetails(null);
}

function showEmpty(): void {
  const hint = document.createElement("p");
  hint.className = "empty";
  hint.textContent = "Run a query (Ctrl+Enter) to see its rows here.";
  byId("view-table").replaceChildren(hint);
}

async function run(): Promise<void> {
  const text = editor.text();
  if (running || text.trim() === "") return;
  running = true;
  byId<HTMLButtonElement>("run").disabled = true;
  document.body.dataset.state = "running";
  hideError();
  editor.clearMarks();
  history.add(text);
  renderHistory();
  try {
    const { value, text: raw } = await runQuery(text);
    answer = value;
    answerText = raw;
    serial++;
    const count = value.items.length;
    byId("summary").textContent =
      `${count.toLocaleString("en")} ${count === 1 ? "row" : "rows"} in ${value.execution_time_ms.toLocaleString("en")} ms`;
    const notice = byId("notice");
    notice.hidden = count <= kShownRows;
    notice.textContent = `Showing the first ${kShownRows.toLocaleString("en")} of ${count.toLocaleString("en")} rows; the downloads hold them all.`;
    byId<HTMLButtonElement>("download-csv").disabled = false;
    byId<HTMLButtonElement>("download-json").disabled = false;
    renderTableView(value);
    renderCurrent();
  } catch (error) {
    const failure = error as ApiError;
    clearResults();
    showError(failure.message);
    editor.markPlaces(placesIn(failure.message));
    if (failure.status === 401) reportApiError(failure);
  } finally {
    running = false;
    byId<HTMLButtonElement>("run").disabled = false;
    document.body.dataset.state = "idle";
  }
}
byId("run").addEventListener("click", () => void run());

// A double click on an asset adds its neighbours to the drawing, not to the table.
async function expand(assetId: string): Promise<void> {
  try {
    const { value } = await runQuery(neighboursQuery(assetId));
    await graph.show(toGraphElements(value, graph.elements()), assetId);
    markDrawn(serial);
    byId("view-graph").dataset.expanded = assetId;
    setStatus(`Added the neighbours of asset #${assetId}`);
  } catch (error) {
    showError((error as ApiError).message);
  }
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
byId("download-csv").addEventListener("click", () => answer && download("lorvex-result.csv", "text/csv", toCSV(answer)));
byId("download-json").addEventListener("click", () => answer && download("lorvex-result.json", "application/json", answerText));

// History: newest first, searchable, one click puts a query back into the editor.
function renderHistory(): void {
  const term = byId<HTMLInputElement>("history-search").value;
  const queries = history.search(term);
  const list = byId("history-list");
  if (queries.length === 0) {
    const empty = document.createElement("li");
    empty.className = "muted";
    empty.textContent = term ? "No query of the history matches." : "No query has been run in this browser yet.";
    list.replaceChildren(empty);
    return;
  }
  list.replaceChildren(
    ...queries.map((query) => {
      const item = document.createElement("li");
      const button = document.createElement("button");
      button.type = "button";
      button.className = "history-item";
      button.textContent = query;
      button.addEventListener("click", () => {
        editor.setText(query);
        toggleHistory(false);
        editor.view.focus();
      });
      item.append(button);
      return item;
    }),
  );
}

function toggleHistory(open: boolean): void {
  byId("history-panel").hidden = !open;
  byId("history-toggle").setAttribute("aria-expanded", String(open));
  if (open) {
    renderHistory();
    byId("history-search").focus();
  }
}
byId("history-toggle").addEventListener("click", () => toggleHistory(byId("history-panel").hidden !== false));
byId("history-search").addEventListener("input", renderHistory);
byId("history-panel").addEventListener("keydown", (event) => {
  if (event.key === "Escape") {
    toggleHistory(false);
    byId("history-toggle").focus();
  }
});

// Examples follow the schema of the ticked sources.
function showExamples(schema: Schema): void {
  const selectBox = byId<HTMLSelectElement>("examples");
  const first = selectBox.options[0];
  selectBox.replaceChildren(
    first,
    ...exampleQueries(schema).map((example) => {
      const option = document.createElement("option");
      option.value = example.query;
      option.textContent = example.title;
      return option;
    }),
  );
}
byId<HTMLSelectElement>("examples").addEventListener("change", (event) => {
  const selectBox = event.target as HTMLSelectElement;
  if (selectBox.value) editor.setText(selectBox.value);
  selectBox.value = "";
  editor.view.focus();
});

const sidebar = new Sidebar(
  (query) => {
    editor.setText(query);
    editor.view.focus();
  },
  showExamples,
  reportApiError,
);

// Flush only once the word is typed.
const dialog = byId<HTMLDialogElement>("flush-dialog");
const word = byId<HTMLInputElement>("flush-word");
const confirm = byId<HTMLButtonElement>("flush-confirm");
byId("flush-open").addEventListener("click", () => {
  word.value = "";
  confirm.disabled = true;
  byId("flush-message").textContent = "";
  dialog.showModal();
  word.focus();
});
word.addEventListener("input", () => (confirm.disabled = word.value !== "flush"));
byId("flush-cancel").addEventListener("click", () => dialog.close());
byId("flush-form").addEventListener("submit", (event) => {
  event.preventDefault();
  if (word.value === "flush") confirm.click();
});
confirm.addEventListener("click", async () => {
  if (word.value !== "flush") return;
  confirm.disabled = true;
  try {
    await flush();
    dialog.close();
    setStatus("The database has been flushed");
    await sidebar.refresh();
  } catch (error) {
    byId("flush-message").textContent = (error as ApiError).message;
    confirm.disabled = false;
  }
});

window.addEventListener("resize", () => {
  if (current === "graph") graph.resize();
});

renderHistory();
showEmpty();
void sidebar.refresh().then(() => (document.body.dataset.sidebar = "loaded"));
