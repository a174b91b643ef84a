// What each role may do in the console, as the service's route table decides it.
import type { Role, SignedIn } from "../api/types.js";

const kOrder: readonly Role[] = ["reader", "operator", "admin"];

export function allows(held: Role, needed: Role): boolean {
  return kOrder.indexOf(held) >= kOrder.indexOf(needed);
}

// The line at the top: who is signed in, as what.
export function signedInText(who: SignedIn): string {
  if (!who.authentication) return "Open access: no sign-in is configured";
  const via = who.key_id === null ? "" : ` with API key ${who.key_id}`;
  return `Signed in as ${who.user ?? "?"} (${who.role})${via}`;
}
