// What the page tells the user: the connection line at the top and the error box under the editor.
import type { ApiError } from "./api/client.js";
import { byId } from "./dom.js";

export function setStatus(text: string): void {
  byId("connection").textContent = text;
}

export function reportApiError(error: ApiError): void {
  if (error.status === 401) setStatus("Not signed in: reload the page to sign in");
  else setStatus(error.message);
}

export function showError(message: string): void {
  const box = byId("error");
  box.textContent = message;
  box.hidden = false;
}

export function hideError(): void {
  const box = byId("error");
  box.hidden = true;
  box.textContent = "";
}
