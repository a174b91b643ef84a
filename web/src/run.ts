// Running the editor's query: one at a time, as of the moment in the field beside the editor when
// one is set, into the history, then into the results or, when it fails, the service's message
// with its places marked in the editor.
import { type ApiError, runQuery } from "./api/client.js";
import { byId } from "./dom.js";
import type { QueryEditor } from "./editor.js";
import type { HistoryPanel } from "./history.js";
import { placesIn } from "./logic/errors.js";
import { hideError, reportApiError, showError } from "./messages.js";
import type { Results } from "./results.js";

export class QueryRun {
  private running = false;

  constructor(
    private readonly editor: QueryEditor,
    private readonly history: HistoryPanel,
    private readonly results: Results,
  ) {
    byId("run").addEventListener("click", () => void this.run());
    byId("as-of-now").addEventListener("click", () => {
      byId<HTMLInputElement>("as-of").value = "";
      this.editor.focus();
    });
  }

  async run(): Promise<void> {
    const text = this.editor.text();
    if (this.running || text.trim() === "") return;
    this.running = true;
    const button = byId<HTMLButtonElement>("run");
    button.disabled = true;
    document.body.dataset.state = "running";
    hideError();
    this.editor.clearMarks();
    this.history.add(text);
    try {
      const asOf = byId<HTMLInputElement>("as-of").value.trim();
      const { value, text: raw } = await runQuery(asOf === "" ? { q: text } : { q: text, as_of: asOf });
      this.results.show(value, raw, value.as_of ?? (asOf === "" ? undefined : asOf));
    } catch (error) {
      const failure = error as ApiError;
      this.results.clear();
      showError(failure.message);
      this.editor.markPlaces(placesIn(failure.message));
      if (failure.status === 401) reportApiError(failure);
    } finally {
      this.running = false;
      button.disabled = false;
      document.body.dataset.state = "idle";
    }
  }
}
