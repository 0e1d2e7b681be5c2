import { defineConfig } from "vitest/config";
import { LongestFirst } from "./e2e/longestFirst.js";

/**
 * Suites whose figures depend on having the machine to themselves: they run
 * after the others, one at a time. Add a file here when its timings matter.
 */
const RUN_ALONE = ["e2e/pos/tapLatency.e2e.ts"];

/**
 * Files run at once. Each file has its own server, browser and data on free
 * ports, and spends most of its time waiting on the app's own timers (the
 * splash, the login pause, polls), not on the CPU: on two cores four files
 * at once keep the processor busy without slowing each other's waits much.
 * TPV_E2E_WORKERS sets another count (1 runs them one by one); e2e/run.mjs
 * sets two when the machine is already busy.
 */
const workers = Number(process.env.TPV_E2E_WORKERS) || 4;

// Browser suites: Node drives the system Chromium against real tpv-servers.
export default defineConfig({
  test: {
    environment: "node",
    testTimeout: 60000,
    hookTimeout: 60000,
    // No retries: a test that needs time to pass controls the page's clock
    // instead, so an intermittent failure is a fault to look at.
    retry: 0,
    // The longest files start first, so no long file is left running alone at the end.
    sequence: { sequencer: LongestFirst },
    projects: [
      {
        extends: true,
        test: {
          name: "browser",
          include: ["e2e/**/*.e2e.ts"],
          exclude: RUN_ALONE,
          fileParallelism: true,
          maxWorkers: workers,
          sequence: { groupOrder: 0 },
        },
      },
      {
        extends: true,
        test: {
          name: "alone",
          include: RUN_ALONE,
          fileParallelism: false,
          sequence: { groupOrder: 1 },
        },
      },
    ],
  },
});
