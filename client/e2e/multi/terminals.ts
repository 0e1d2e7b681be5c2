/** Terminals of the multi-device suites: a fresh browser profile at an origin, and the sidebar's sections. */
import type { Browser, BrowserContext, Page } from "playwright-core";
import { openPage } from "../harness/page";
import { poll } from "../harness/poll";
import { productTile } from "../pos/posSession";

/** A fresh profile; the page finds its server by itself (no address preset, no storage mode stored). */
export async function openTerminal(browser: Browser, origin: string): Promise<{ context: BrowserContext; page: Page }> {
  return openPage(browser, origin, {
    presetServer: false,
    beforeLoad: async (page) => {
      if (process.env.TPV_E2E_CONSOLE) page.on("console", (m) => console.log(`[${origin}] ${m.text()}`));
    },
  });
}

export async function goTo(page: Page, section: string) {
  await page.locator(`[data-section="${section}"]:visible`).first().click();
}

/** Taps a product tile once it takes taps again (a tap within 600 ms of the last one is ignored on purpose). */
export async function tapWhenFree(page: Page, name: string) {
  const tile = productTile(page, name);
  await poll(() => tile.evaluate((el) => el.classList.contains("pos-product--pressed"))).toBe(false);
  await tile.click();
}
