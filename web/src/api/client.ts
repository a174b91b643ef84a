// Calls to the service on the page's own origin. Credentials are the browser's business: with a
// password set, its own Basic prompt answers the challenge and the page never sees them.
import {
  type Decoded,
  decodeChanges,
  decodeDatabaseFigures,
  decodeHistory,
  decodeQueryAnswer,
  decodeSchema,
  decodeSignedIn,
  decodeSources,
} from "./answers.js";
import { changesPath, historyPath, queryBody, schemaPath } from "./requests.js";
import type { ChangesPage, ChangesRequest, DatabaseFigures, HistoryEntry, Query, QueryAnswer, Schema, SignedIn } from "./types.js";

export class ApiError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

function valueOf<T>(decoded: Decoded<T>, status: number): T {
  if (!decoded.ok) throw new ApiError(status, decoded.error);
  return decoded.value;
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

// The answer, and its text as the service sent it (the JSON download).
export async function runQuery(query: Query): Promise<{ value: QueryAnswer; text: string }> {
  const body = valueOf(queryBody(query), 0);
  const text = await call("api/query", { method: "POST", headers: { "Content-Type": "application/json" }, body });
  return { value: valueOf(decodeQueryAnswer(text), 200), text };
}

export async function getDatabase(): Promise<DatabaseFigures> {
  return valueOf(decodeDatabaseFigures(await call("api/database")), 200);
}

export async function getSources(): Promise<string[]> {
  return valueOf(decodeSources(await call("api/sources")), 200);
}

export async function getSchema(sources?: string[]): Promise<Schema> {
  return valueOf(decodeSchema(await call(schemaPath(sources))), 200);
}

export async function flush(): Promise<void> {
  await call("api/admin/flush", { method: "POST" });
}

export async function getSignedIn(): Promise<SignedIn> {
  return valueOf(decodeSignedIn(await call("api/me")), 200);
}

export async function getHistory(user?: string): Promise<HistoryEntry[]> {
  return valueOf(decodeHistory(await call(historyPath(user))), 200);
}

export async function getChanges(request: ChangesRequest): Promise<ChangesPage> {
  return valueOf(decodeChanges(await call(valueOf(changesPath(request), 0))), 200);
}
