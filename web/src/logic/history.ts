// The queries run in this browser, newest first, kept in local storage.

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export const kHistoryKey = "lorvex.history";
export const kHistoryLimit = 100;

export class QueryHistory {
  constructor(private readonly store: KeyValueStore) {}

  list(): string[] {
    try {
      const stored: unknown = JSON.parse(this.store.getItem(kHistoryKey) ?? "[]");
      return Array.isArray(stored) ? stored.filter((item): item is string => typeof item === "string") : [];
    } catch {
      return [];
    }
  }

  // A query run again moves to the top instead of appearing twice.
  add(query: string): void {
    const text = query.trim();
    if (text === "") return;
    const queries = [text, ...this.list().filter((item) => item !== text)].slice(0, kHistoryLimit);
    try {
      this.store.setItem(kHistoryKey, JSON.stringify(queries));
    } catch {
      // A full or disabled storage only costs the history.
    }
  }

  search(term: string): string[] {
    const needle = term.trim().toLowerCase();
    const queries = this.list();
    return needle === "" ? queries : queries.filter((item) => item.toLowerCase().includes(needle));
  }
}
