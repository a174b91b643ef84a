// CSV export of a whole answer (RFC 4180: CRLF line ends, fields quoted where needed).
import type { QueryAnswer } from "../api/types.js";
import { assetsById, cellText } from "./cells.js";

const kNumber = /^[-+]?\d+(\.\d+)?([eE][-+]?\d+)?$/;

// A field that a spreadsheet would read as a formula is kept as text by a leading quote.
function defuse(text: string): string {
  if (/^[=+\-@\t\r]/.test(text) && !kNumber.test(text)) return `'${text}`;
  return text;
}

export function csvField(text: string): string {
  const safe = defuse(text);
  return /[",\r\n]/.test(safe) ? `"${safe.replaceAll('"', '""')}"` : safe;
}

// Every cell takes the text the table shows, null an empty field; an empty answer still has its header.
export function toCSV(answer: QueryAnswer): string {
  const assets = assetsById(answer);
  const lines = [answer.columns.map((column) => csvField(column.name)).join(",")];
  for (const row of answer.items) {
    lines.push(
      row
        .map((cell) => {
          if (cell === null) return "";
          return csvField(cellText(cell, assets));
        })
        .join(","),
    );
  }
  return lines.join("\r\n") + "\r\n";
}
