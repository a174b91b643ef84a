import { defineConfig } from "vite";

// Relative asset paths, so the console works from any folder the service serves it from.
export default defineConfig({
  base: "./",
  build: {
    outDir: "build",
    emptyOutDir: true,
    chunkSizeWarningLimit: 1500,
  },
});
