// The history panel: the queries run in this browser, newest first, searchable; one click puts a
// query back into the editor.
import { byId } from "./dom.js";
import type { QueryHistory } from "./logic/history.js";

export class HistoryPanel {
  constructor(
    private readonly history: QueryHistory,
    private readonly writeQuery: (query: string) => void,
  ) {
    const toggle = byId("history-toggle");
    const panel = byId("history-panel");
    toggle.addEventListener("click", () => this.toggle(panel.hidden !== false));
    byId("history-search").addEventListener("input", () => this.render());
    panel.addEventListener("keydown", (event) => {
      if (event.key === "Escape") {
        this.toggle(false);
        toggle.focus();
      }
    });
    this.render();
  }

  add(query: string): void {
    this.history.add(query);
    this.render();
  }

  private render(): void {
    const term = byId<HTMLInputElement>("history-search").value;
    const queries = this.history.search(term);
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
          this.toggle(false);
          this.writeQuery(query);
        });
        item.append(button);
        return item;
      }),
    );
  }

  private toggle(open: boolean): void {
    byId("history-panel").hidden = !open;
    byId("history-toggle").setAttribute("aria-expanded", String(open));
    if (open) {
      this.render();
      byId("history-search").focus();
    }
  }
}
