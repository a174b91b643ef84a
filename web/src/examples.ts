// The examples menu: starting points drawn from the schema of the ticked sources.
import type { Schema } from "./api/types.js";
import { byId } from "./dom.js";
import type { QueryEditor } from "./editor.js";
import { exampleQueries } from "./logic/queries.js";

export class Examples {
  private readonly menu = byId<HTMLSelectElement>("examples");

  constructor(editor: QueryEditor) {
    this.menu.addEventListener("change", () => {
      if (this.menu.value) editor.setText(this.menu.value);
      this.menu.value = "";
      editor.focus();
    });
  }

  show(schema: Schema): void {
    const first = this.menu.options[0];
    this.menu.replaceChildren(
      first,
      ...exampleQueries(schema).map((example) => {
        const option = document.createElement("option");
        option.value = example.query;
        option.textContent = example.title;
        return option;
      }),
    );
  }
}
