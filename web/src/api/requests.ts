// The requests the console sends, built where they can be checked.
import type { Decoded } from "./answers.js";
import type { ChangesRequest, ParameterValue, Query } from "./types.js";

// A moment as the service takes it: ISO 8601 in UTC, `Z` required, a fraction optional.
const kMoment = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,6})?Z$/;

export function momentError(name: string, value: string): string | null {
  return kMoment.test(value) ? null : `${name} must be a moment in UTC such as 2026-12-20T12:00:00Z, not "${value}"`;
}

// What the service refuses, and what JSON cannot carry (NaN and the infinities would arrive as
// null and change the query's meaning), fails here with the parameter's name.
function checkParameter(name: string, value: ParameterValue, inList: boolean): string | null {
  if (value === null || typeof value === "string" || typeof value === "boolean") return null;
  if (typeof value === "number") return Number.isFinite(value) ? null : `Parameter ${name} is ${value}: a number parameter must be finite`;
  if (Array.isArray(value) && !inList) {
    for (const item of value) {
      const error = checkParameter(name, item, true);
      if (error) return error;
    }
    return null;
  }
  return `Parameter ${name} must be a string, a number, a boolean, null or a list of those`;
}

// The body of POST /api/query.
export function queryBody(query: Query): Decoded<string> {
  const params = query.params ?? {};
  for (const [name, value] of Object.entries(params)) {
    const error = checkParameter(name, value, false);
    if (error) return { ok: false, error };
  }
  const body: { q: string; params?: typeof params; as_of?: string } = { q: query.q };
  if (Object.keys(params).length > 0) body.params = params;
  if (query.as_of !== undefined) {
    const error = momentError("As of", query.as_of);
    if (error) return { ok: false, error };
    body.as_of = query.as_of;
  }
  return { ok: true, value: JSON.stringify(body) };
}

// GET /api/schema: all sources without a list; an empty list asks for none. Source names hold
// no ",", which the service splits at.
export function schemaPath(sources?: string[]): string {
  return sources === undefined ? "api/schema" : `api/schema?sources=${sources.map(encodeURIComponent).join(",")}`;
}

// GET /api/history: everyone's for an admin without a user, one user's with it.
export function historyPath(user?: string): string {
  return user ? `api/history?user=${encodeURIComponent(user)}` : "api/history";
}

// GET /api/changes with the window and the filters given; the moments are checked here, so that
// a typing slip reads as what it is.
export function changesPath(request: ChangesRequest): Decoded<string> {
  const query = new URLSearchParams();
  for (const [name, label] of [["since", "Since"], ["until", "Until"]] as const) {
    const value = request[name];
    if (value === undefined) continue;
    const error = momentError(label, value);
    if (error) return { ok: false, error };
    query.set(name, value);
  }
  if (request.source !== undefined) query.set("source", request.source);
  if (request.type !== undefined) query.set("type", request.type);
  if (request.limit !== undefined) query.set("limit", String(request.limit));
  if (request.after !== undefined) query.set("after", request.after);
  return { ok: true, value: `api/changes?${query.toString()}` };
}
