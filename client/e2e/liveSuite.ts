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
 * `pointAtServer`.
 */
export function useServerAndBrowser(options: StartOptions = {}): LiveSuite {
  const suite = {} as LiveSuite;
  beforeAll(async () => {
    suite.server = await startServer({ staticDir: process.env.TPV_E2E_STATIC, ...options });
    suite.browser = await launchBrowser();
  });
  afterAll(async () => {
    await suite.browser?.close();
    await suite.server?.stop();
  });
  return suite;
}
