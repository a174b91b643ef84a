// The table view: one column per projection with its name and type, cells as the answer gives them.
import type { AssetCell, Cell, Column } from "./api/types.js";
import { cellParts } from "./logic/cells.js";

function span(className: string, text: string): HTMLSpanElement {
  const element = document.createElement("span");
  element.className = className;
  element.textContent = text;
  return element;
}

function renderCell(cell: Cell, assets: Map<string, AssetCell>): HTMLTableCellElement {
  const td = document.createElement("td");
  const parts = cellParts(cell, assets);
  switch (parts.kind) {
    case "null":
      td.append(span("null", "null"));
      break;
    case "text":
    case "list":
      td.textContent = parts.text;
      break;
    case "asset":
      td.append(span("type", parts.type), " ", span("value", parts.value));
      break;
    case "relation":
      td.append(span("end", parts.from), span("arrow", " –"), span("type", parts.type), span("arrow", "→ "), span("end", parts.to));
      break;
    case "path":
      // A step against the relation's direction points back: a ←owns– b.
      td.className = "path";
      td.append(span("end", parts.start));
      for (const step of parts.steps) {
        td.append(span("arrow", step.forward ? " –" : " ←"), span("type", step.type), span("arrow", step.forward ? "→ " : "– "), span("end", step.node));
      }
      break;
  }
  // Long ones are cut at the cell's edge; the whole text is the title.
  if ((parts.kind === "asset" || parts.kind === "relation") && parts.properties !== "") {
    const properties = span("properties", parts.properties);
    properties.title = parts.properties;
    td.append(" ", properties);
  }
  return td;
}

export function renderTable(host: HTMLElement, columns: Column[], rows: Cell[][], assets: Map<string, AssetCell>): void {
  const table = document.createElement("table");
  table.className = "results-table";
  const head = table.createTHead().insertRow();
  for (const column of columns) {
    const th = document.createElement("th");
    th.scope = "col";
    th.append(span("name", column.name), span("column-type", column.type));
    head.append(th);
  }
  const body = table.createTBody();
  const fragment = document.createDocumentFragment();
  for (const row of rows) {
    const tr = document.createElement("tr");
    for (const cell of row) tr.append(renderCell(cell, assets));
    fragment.append(tr);
  }
  body.append(fragment);
  if (rows.length === 0) {
    const empty = document.createElement("p");
    empty.className = "empty";
    empty.textContent = "The query returned no rows.";
    host.replaceChildren(table, empty);
  } else {
    host.replaceChildren(table);
  }
}
