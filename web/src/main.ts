// The console: wires the editor, the results, the history, the changes, the examples, the
// sidebar, flush and who is signed in.
import "./style.css";
import { setUpAccount } from "./account.js";
import { ChangesPanel } from "./changes.js";
import { byId } from "./dom.js";
import { createEditor } from "./editor.js";
import { Examples } from "./examples.js";
import { setUpFlush } from "./flush.js";
import { HistoryPanel } from "./history.js";
import { QueryHistory } from "./logic/history.js";
import { reportApiError } from "./messages.js";
import { Results } from "./results.js";
import { QueryRun } from "./run.js";
import { Sidebar } from "./sidebar.js";

const history = new QueryHistory(window.localStorage);
const editor = createEditor(byId("editor-host"), history.list()[0] ?? "MATCH (n) RETURN n LIMIT 25", "editor-label", () => void queryRun.run());
editor.focus();
performance.mark("lorvex:editable");
document.body.dataset.editable = "true";

const results = new Results();
const historyPanel = new HistoryPanel(history, (query) => editor.write(query));
const queryRun = new QueryRun(editor, historyPanel, results);
const examples = new Examples(editor);
const sidebar = new Sidebar((query) => editor.write(query), (schema) => examples.show(schema), reportApiError);
setUpFlush(() => sidebar.refresh());
new ChangesPanel();

void sidebar.refresh().then(() => (document.body.dataset.sidebar = "loaded"));
void setUpAccount((query) => editor.write(query)).then(() => (document.body.dataset.account = "loaded"));
