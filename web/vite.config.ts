import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { type Plugin, defineConfig } from "vite";

// Each text file of the build also as NAME.gz beside it, made once here: the service sends it to
// clients that accept gzip instead of compressing at every request.
function gzipCopies(): Plugin {
  return {
    name: "lorvex-gzip-copies",
    apply: "build",
    writeBundle(options, bundle) {
      for (const name of Object.keys(bundle)) {
        if (!/\.(html|js|css|svg|json|map)$/.test(name)) continue;
        const path = join(options.dir ?? "build", name);
        const raw = readFileSync(path);
        const packed = gzipSync(raw, { level: 9 });
        if (packed.length < raw.length) writeFileSync(`${path}.gz`, packed);
      }
    },
  };
}

// Relative asset paths, so the console works from any folder the service serves it from.
export default defineConfig({
  base: "./",
  plugins: [gzipCopies()],
  build: {
    outDir: "build",
    emptyOutDir: true,
    chunkSizeWarningLimit: 1500,
  },
});
