// The requests the console sends, built where they can be checked.
import type { Decoded } from "./answers.js";
import type { ParameterValue, Query } from "./types.js";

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
  return { ok: true, value: JSON.stringify(Object.keys(params).length > 0 ? { q: query.q, params } : { q: query.q }) };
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
