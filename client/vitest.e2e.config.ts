import { defineConfig } from "vitest/config";

// Browser suites: Node drives the system Chromium; each file starts its own server.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: false,
    // A real browser on a busy 2-core CI machine can miss a timing window;
    // one more try keeps a stray slow frame from failing the run, while a
    // real fault still fails both tries.
    retry: 1,
  },
});
