// Who is signed in: the line at the top, what the role may not do hidden (flush below admin), and
// for admins the queries run on the server, by any user or one.
import { type ApiError, getHistory, getSignedIn } from "./api/client.js";
import type { HistoryEntry, SignedIn } from "./api/types.js";
import { byId } from "./dom.js";
import { allows, signedInText } from "./logic/roles.js";

export async function setUpAccount(writeQuery: (query: string) => void): Promise<SignedIn | null> {
  let who: SignedIn;
  try {
    who = await getSignedIn();
  } catch (error) {
    byId("signed-in").textContent = (error as ApiError).status === 401 ? "Not signed in" : "";
    byId("admin-section").hidden = true;
    return null;
  }
  byId("signed-in").textContent = signedInText(who);
  document.body.dataset.role = who.role;
  const admin = allows(who.role, "admin");
  byId("admin-section").hidden = !admin;
  byId("server-history").hidden = !admin;
  if (admin) setUpServerHistory(writeQuery);
  return who;
}

function setUpServerHistory(writeQuery: (query: string) => void): void {
  const form = byId<HTMLFormElement>("server-history-form");
  const list = byId("server-history-list");
  const render = (entries: HistoryEntry[]) => {
    if (entries.length === 0) {
      const empty = document.createElement("li");
      empty.className = "muted";
      empty.textContent = "No query of the server's history matches.";
      list.replaceChildren(empty);
      return;
    }
    list.replaceChildren(
      ...entries.map((entry) => {
        const item = document.createElement("li");
        const button = document.createElement("button");
        button.type = "button";
        button.className = "history-item";
        button.dataset.user = entry.user ?? "";
        button.title = `${entry.at} · ${entry.user ?? "nobody signed in"} · ${entry.status.toLowerCase()}`;
        button.textContent = `${entry.user ?? "–"}: ${entry.query}`;
        button.addEventListener("click", () => writeQuery(entry.query));
        item.append(button);
        return item;
      }),
    );
  };
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const user = byId<HTMLInputElement>("server-history-user").value.trim();
    try {
      render(await getHistory(user || undefined));
    } catch (error) {
      const failed = document.createElement("li");
      failed.className = "error-text";
      failed.textContent = (error as ApiError).message;
      list.replaceChildren(failed);
    }
    list.dataset.loaded = String(Number(list.dataset.loaded ?? "0") + 1);
  });
}
