// The Changes view: the changes of a window, newest first, a page at a time; each one shows the
// asset or relation it is about as it was just before and just after it.
import { type ApiError, getChanges, runQuery } from "./api/client.js";
import type { Change, ChangesRequest } from "./api/types.js";
import { byId } from "./dom.js";
import { assetsById } from "./logic/cells.js";
import { defaultSince, detailText, elementQuery, kindText, momentsAround, subjectText } from "./logic/changes.js";
import { renderTable } from "./table.js";

const kPageSize = 100;

function span(className: string, text: string): HTMLSpanElement {
  const element = document.createElement("span");
  element.className = className;
  element.textContent = text;
  return element;
}

export class ChangesPanel {
  private request: ChangesRequest | null = null;
  private next: string | null = null;
  private pages = 0;
  // Answers shown so far, for a look from outside (the browser tests wait on it).
  private loads = 0;
  // Each load and each comparison has a serial; an answer to an earlier one is dropped.
  private serial = 0;
  private compareSerial = 0;

  constructor() {
    const toggle = byId("changes-toggle");
    toggle.addEventListener("click", () => this.toggle(byId("changes-panel").hidden));
    byId("changes-form").addEventListener("submit", (event) => {
      event.preventDefault();
      void this.load();
    });
    byId("changes-more").addEventListener("click", () => void this.more());
    byId("change-compare-close").addEventListener("click", () => (byId("change-compare").hidden = true));
    byId("changes-panel").addEventListener("keydown", (event) => {
      if (event.key === "Escape") {
        this.toggle(false);
        toggle.focus();
      }
    });
  }

  private toggle(open: boolean): void {
    byId("changes-panel").hidden = !open;
    byId("changes-toggle").setAttribute("aria-expanded", String(open));
    if (!open) return;
    const since = byId<HTMLInputElement>("changes-since");
    if (since.value === "") since.value = defaultSince(Date.now());
    since.focus();
  }

  private readForm(): ChangesRequest {
    const value = (id: string) => byId<HTMLInputElement>(id).value.trim();
    const request: ChangesRequest = { since: value("changes-since"), limit: kPageSize };
    if (value("changes-until") !== "") request.until = value("changes-until");
    if (value("changes-source") !== "") request.source = value("changes-source");
    if (value("changes-type") !== "") request.type = value("changes-type");
    return request;
  }

  async load(): Promise<void> {
    this.request = this.readForm();
    this.next = null;
    this.pages = 0;
    byId("changes-list").replaceChildren();
    byId("change-compare").hidden = true;
    await this.fetchPage();
  }

  private async more(): Promise<void> {
    if (this.request && this.next !== null) await this.fetchPage(this.next);
  }

  private async fetchPage(after?: string): Promise<void> {
    const mine = ++this.serial;
    const list = byId("changes-list");
    const message = byId("changes-message");
    const more = byId<HTMLButtonElement>("changes-more");
    more.disabled = true;
    try {
      const page = await getChanges(after === undefined ? this.request! : { ...this.request!, after });
      if (mine !== this.serial) return;
      message.textContent = "";
      this.next = page.next;
      this.pages++;
      list.append(...page.changes.map((change) => this.item(change)));
      if (list.children.length === 0) list.append(span("muted", "No change in this window."));
    } catch (error) {
      if (mine !== this.serial) return;
      message.textContent = (error as ApiError).message;
      this.next = null;
    } finally {
      if (mine === this.serial) {
        more.hidden = this.next === null;
        more.disabled = false;
        list.dataset.pages = String(this.pages);
        list.dataset.loads = String(++this.loads);
      }
    }
  }

  private item(change: Change): HTMLLIElement {
    const item = document.createElement("li");
    item.className = "change";
    item.dataset.change = change.change;
    const time = document.createElement("time");
    time.dateTime = change.at;
    time.textContent = change.at;
    item.append(time, span("change-kind", kindText(change.change)), span("change-subject", subjectText(change)));
    const detail = detailText(change);
    if (detail !== "") item.append(span("change-detail", detail));
    if (change.source !== null) item.append(span("change-source", `by ${change.source}`));
    const button = document.createElement("button");
    button.type = "button";
    button.className = "small change-show";
    button.textContent = "Before and after";
    button.title = `Show the ${change.relation ? "relation" : "asset"} just before and just after this change`;
    button.addEventListener("click", () => void this.compare(change));
    item.append(button);
    return item;
  }

  // The element's query as of a millisecond before and after the change, side by side.
  private async compare(change: Change): Promise<void> {
    const section = byId("change-compare");
    const moments = momentsAround(change.at);
    if (!moments) return;
    const mine = ++this.compareSerial;
    delete section.dataset.loaded;
    section.hidden = false;
    section.scrollIntoView({ block: "nearest" });
    byId("change-compare-title").textContent = `${kindText(change.change)}: ${subjectText(change)}`;
    const query = elementQuery(change);
    const sides = [
      { host: byId("change-before"), title: byId("change-before-title"), label: "Before", as_of: moments.before },
      { host: byId("change-after"), title: byId("change-after-title"), label: "After", as_of: moments.after },
    ];
    for (const side of sides) {
      side.title.textContent = `${side.label}: as of ${side.as_of}`;
      side.host.replaceChildren(span("muted", "Loading…"));
    }
    await Promise.all(
      sides.map(async (side) => {
        try {
          const { value } = await runQuery({ ...query, as_of: side.as_of });
          if (mine !== this.compareSerial) return;
          renderTable(side.host, value.columns, value.items, assetsById(value));
          const empty = side.host.querySelector(".empty");
          if (empty) empty.textContent = `Not in the graph as of ${side.as_of}.`;
        } catch (error) {
          if (mine !== this.compareSerial) return;
          side.host.replaceChildren(span("error-text", (error as ApiError).message));
        }
      }),
    );
    if (mine === this.compareSerial) section.dataset.loaded = String(mine);
  }
}
