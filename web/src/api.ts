// Calls to the service on the page's own origin. Credentials are the browser's business: with a
// password set, its own Basic prompt answers the challenge and the page never sees them.
import type { DatabaseFigures, QueryAnswer, Schema } from "./logic/answer.js";

export class ApiError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

async function call(path: string, init?: RequestInit): Promise<string> {
  let response: Response;
  try {
    response = await fetch(path, { credentials: "same-origin", cache: "no-store", ...init });
  } catch (error) {
    throw new ApiError(0, `The service does not answer: ${(error as Error).message}`);
  }
  const text = await response.text();
  if (!response.ok) throw new ApiError(response.status, text.trim() || `${response.status} ${response.statusText}`);
  return text;
}

async function callJSON<T>(path: string, init?: RequestInit): Promise<{ value: T; text: string }> {
  const text = await call(path, init);
  try {
    return { value: JSON.parse(text) as T, text };
  } catch {
    throw new ApiError(200, `The service answered something other than JSON: ${text.slice(0, 200)}`);
  }
}

export async function runQuery(q: string): Promise<{ value: QueryAnswer; text: string }> {
  return callJSON<QueryAnswer>("api/query", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ q }),
  });
}

export async function getDatabase(): Promise<DatabaseFigures> {
  return (await callJSON<DatabaseFigures>("api/database")).value;
}

export async function getSources(): Promise<string[]> {
  return (await callJSON<string[]>("api/sources")).value;
}

// All sources without a list; an empty list asks for none.
export async function getSchema(sources?: string[]): Promise<Schema> {
  const query = sources === undefined ? "" : `?sources=${sources.map(encodeURIComponent).join(",")}`;
  return (await callJSON<Schema>(`api/schema${query}`)).value;
}

export async function flush(): Promise<void> {
  await call("api/admin/flush", { method: "POST" });
}
