/**
 * Pictures of every settings section at 1280 and 500 px, light and dark,
 * for looking at the layout. Runs only when TPV_E2E_SHOTS names a folder:
 *   TPV_E2E_SHOTS=/tmp/shots npx vitest run --config vitest.e2e.config.ts e2e/settings/gallery
 */
import { describe, expect, it } from "vitest";
import { useServerAndBrowser } from "../liveSuite";
import { SETTINGS_SECTION_VALUES } from "./sectionValues";
import { join } from "node:path";
import { loginWithKeypad, openFresh } from "../shell/shellSession";

const shots = process.env.TPV_E2E_SHOTS;
const live = useServerAndBrowser();

describe.runIf(shots)("settings gallery", () => {
  for (const mode of ["light", "dark"] as const) {
    for (const width of [1280, 500]) {
      it(`every section at ${width} px, ${mode}`, async () => {
        const { context, page } = await openFresh(live.browser, live.server.origin, { width, height: 900, debug: true });
        try {
          await context.addInitScript((m) => localStorage.setItem("theme-mode", m), mode);
          await page.reload();
          await loginWithKeypad(page, "Ramiro", "1234");
          await page.locator('[data-section="settings"]:visible').first().click();
          for (const value of SETTINGS_SECTION_VALUES) {
            await page.locator(`[role="tab"][data-value="${value}"]`).click();
            await page.locator(`[data-testid="settings-content"][data-section="${value}"]`).waitFor();
            if (value === "audit") await page.getByTestId("audit-row").first().waitFor();
            await page.waitForTimeout(300);
            expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(mode === "dark");
            await page.screenshot({ path: join(shots!, `settings-${value}-${width}-${mode}.png`), fullPage: true });
          }
        } finally {
          await context.close();
        }
      });
    }
  }
});
