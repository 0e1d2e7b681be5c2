/**
 * Per-file set-up shared by the browser suites: one real tpv-server serving
 * the built client and one Chromium, started before the file's tests and
 * stopped after them.
 */
import { afterAll, beforeAll } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser } from "./browser";
import { startServer, type RunningServer, type StartOptions } from "./server";

export interface LiveSuite {
  server: RunningServer;
  browser: Browser;
}

/**
 * Registers the start and stop hooks; the fields are filled once the file's
 * beforeAll has run. The server takes a free port; pages reach it through
 * `pointAtServer`. Options given as a function are read when the server
 * starts (after the file's earlier beforeAll hooks).
 */
export function useServerAndBrowser(options: StartOptions | (() => StartOptions) = {}): LiveSuite {
  const suite = {} as LiveSuite;
  beforeAll(async () => {
    const chosen = typeof options === "function" ? options() : options;
    suite.server = await startServer({ staticDir: process.env.TPV_E2E_STATIC, ...chosen });
    suite.browser = await launchBrowser();
  });
  afterAll(async () => {
    await suite.browser?.close();
    await suite.server?.stop();
  });
  return suite;
}
