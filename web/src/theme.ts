// Colours of the drawings, read from the page's style so that they follow the system's theme.

export interface Palette {
  text: string;
  muted: string;
  edge: string;
  background: string;
  highlight: string;
}

export function palette(): Palette {
  const style = getComputedStyle(document.documentElement);
  const read = (name: string) => style.getPropertyValue(name).trim();
  return {
    text: read("--text"),
    muted: read("--muted"),
    edge: read("--edge"),
    background: read("--surface"),
    highlight: read("--accent"),
  };
}

