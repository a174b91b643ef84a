// Flushing the database, only once the word is typed.
import { type ApiError, flush } from "./api/client.js";
import { byId } from "./dom.js";
import { setStatus } from "./messages.js";

const kWord = "flush";

export function setUpFlush(afterFlush: () => Promise<void>): void {
  const dialog = byId<HTMLDialogElement>("flush-dialog");
  const word = byId<HTMLInputElement>("flush-word");
  const confirm = byId<HTMLButtonElement>("flush-confirm");
  const message = byId("flush-message");
  byId("flush-open").addEventListener("click", () => {
    word.value = "";
    confirm.disabled = true;
    message.textContent = "";
    dialog.showModal();
    word.focus();
  });
  word.addEventListener("input", () => (confirm.disabled = word.value !== kWord));
  byId("flush-cancel").addEventListener("click", () => dialog.close());
  byId("flush-form").addEventListener("submit", (event) => {
    event.preventDefault();
    if (word.value === kWord) confirm.click();
  });
  confirm.addEventListener("click", async () => {
    if (word.value !== kWord) return;
    confirm.disabled = true;
    try {
      await flush();
      dialog.close();
      setStatus("The database has been flushed");
      await afterFlush();
    } catch (error) {
      message.textContent = (error as ApiError).message;
      confirm.disabled = false;
    }
  });
}
