// The query editor: CodeMirror with the Cypher mode, Ctrl/Cmd+Enter to run, and marks for the
// places an error names.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { StreamLanguage, bracketMatching, syntaxHighlighting } from "@codemirror/language";
import { cypher } from "@codemirror/legacy-modes/mode/cypher";
import { EditorState, StateEffect, StateField, type Range } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, keymap, lineNumbers, placeholder } from "@codemirror/view";
import { classHighlighter } from "@lezer/highlight";
import { type Place, rangeAt } from "./logic/errors.js";

const setErrorMarks = StateEffect.define<Range<Decoration>[]>();
const errorMark = Decoration.mark({ class: "cm-error-mark", attributes: { "aria-invalid": "true" } });

// Marks go away with the first edit: they belong to the text that failed.
const errorMarks = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, transaction) {
    if (transaction.docChanged) return Decoration.none;
    for (const effect of transaction.effects) {
      if (effect.is(setErrorMarks)) return Decoration.set(effect.value, true);
    }
    return marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

export interface QueryEditor {
  text(): string;
  setText(text: string): void;
  focus(): void;
  // The text replaced, and the editor focused for what comes next.
  write(text: string): void;
  markPlaces(places: Place[]): number;
  clearMarks(): void;
}

export function createEditor(parent: HTMLElement, initial: string, labelledBy: string, run: () => void): QueryEditor {
  const runKey = {
    key: "Mod-Enter",
    preventDefault: true,
    run: () => {
      run();
      return true;
    },
  };
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: initial,
      extensions: [
        lineNumbers(),
        history(),
        bracketMatching(),
        StreamLanguage.define(cypher),
        syntaxHighlighting(classHighlighter),
        placeholder("MATCH (n) RETURN n LIMIT 25"),
        errorMarks,
        keymap.of([runKey, { key: "Ctrl-Enter", preventDefault: true, run: runKey.run }, ...defaultKeymap, ...historyKeymap]),
        EditorView.lineWrapping,
        EditorView.contentAttributes.of({ "aria-labelledby": labelledBy, "aria-multiline": "true" }),
      ],
    }),
  });

  const setText = (text: string) =>
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, selection: { anchor: text.length } });
  return {
    text: () => view.state.doc.toString(),
    setText,
    focus: () => view.focus(),
    write(text: string) {
      setText(text);
      view.focus();
    },
    markPlaces(places: Place[]) {
      const text = view.state.doc.toString();
      const ranges = places
        .map((place) => rangeAt(text, place))
        .filter((range): range is { from: number; to: number } => range !== null)
        .sort((a, b) => a.from - b.from)
        .map((range) => errorMark.range(range.from, range.to));
      view.dispatch({ effects: setErrorMarks.of(ranges) });
      if (ranges.length > 0) view.dispatch({ selection: { anchor: ranges[0].from }, scrollIntoView: true });
      return ranges.length;
    },
    clearMarks() {
      view.dispatch({ effects: setErrorMarks.of([]) });
    },
  };
}
