// The places a server message names ("line 1:7 - ..."), and where they fall in the text.

export interface Place {
  line: number;
  column: number;
}

export function placesIn(message: string): Place[] {
  const places: Place[] = [];
  for (const match of message.matchAll(/\bline (\d+):(\d+)/g)) {
    places.push({ line: Number(match[1]), column: Number(match[2]) });
  }
  return places;
}

// The range to mark: the word at the place, or one character; a place past the end marks the last
// character. Lines count from 1, columns from 0, as the parser reports them.
export function rangeAt(text: string, place: Place): { from: number; to: number } | null {
  if (text.length === 0) return null;
  const lines = text.split("\n");
  if (place.line < 1) return null;
  let offset = 0;
  const lineIndex = Math.min(place.line, lines.length) - 1;
  for (let i = 0; i < lineIndex; i++) offset += lines[i].length + 1;
  const line = lines[lineIndex];
  const column = place.line > lines.length ? line.length : Math.min(place.column, line.length);
  let from = offset + column;
  if (from >= text.length || column >= line.length) {
    from = Math.max(0, Math.min(from, text.length) - 1);
    return { from, to: from + 1 };
  }
  let to = from + 1;
  if (/\w/.test(text[from])) {
    while (to < offset + line.length && /\w/.test(text[to])) to++;
  }
  return { from, to };
}
