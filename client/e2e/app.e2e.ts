import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, freshPage } from "./browser";
import { startServer, type RunningServer } from "./server";

describe("client served by tpv-server", () => {
  let server: RunningServer;
  let browser: Browser;

  beforeAll(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it("mounts the application in a fresh profile", async () => {
    const { context, page } = await freshPage(browser);
    const errors: string[] = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(server.origin + "/");
    await expect(page.title()).resolves.toBe("TPV: El Velmor");
    await page.getByTestId("app-title").waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });
});
