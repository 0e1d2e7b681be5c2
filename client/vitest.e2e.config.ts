import { defineConfig } from "vitest/config";

// Browser suites: Node drives the system Chromium; each file starts its own server.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: false,
    // No retries: a test that needs time to pass controls the page's clock
    // instead, so an intermittent failure is a fault to look at.
    retry: 0,
  },
});
