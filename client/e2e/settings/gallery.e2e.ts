/**
 * Pictures of every settings section at 1280 and 500 px, light and dark,
 * for looking at the layout. Runs only when TPV_E2E_SHOTS names a folder:
 *   TPV_E2E_SHOTS=/tmp/shots node e2e/run.mjs e2e/settings/gallery.e2e.ts
 * The sections are read from the screen's own column, so a new section is
 * pictured without touching this file. Besides the pictures it checks that no
 * section is wider than the window (nothing cut off at the right).
 */
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { useServerAndBrowser } from "../liveSuite";
import { animationsDone, openPage } from "../harness/page";
import { goToSection } from "../harness/screens";
import { loginWithKeypad } from "../shell/shellSession";

const shots = process.env.TPV_E2E_SHOTS;
const live = useServerAndBrowser();

describe.runIf(shots)("settings gallery", () => {
  for (const mode of ["light", "dark"] as const) {
    for (const width of [1280, 500]) {
      it(`every section at ${width} px, ${mode}`, async () => {
        const { context, page } = await openPage(live.browser, live.server.origin, { width, height: 900, debug: true });
        try {
          await context.addInitScript((m) => localStorage.setItem("theme-mode", m), mode);
          await page.reload();
          await loginWithKeypad(page, "Ramiro", "1234");
          // At 500 px Ajustes is in the bottom bar's "Más" menu.
          await goToSection(page, "settings");
          const tabs = page.locator('[data-testid="settings-nav"] [role="tab"]');
          await tabs.first().waitFor();
          const values = await tabs.evaluateAll((els) => els.map((el) => (el as HTMLElement).dataset.value!));
          expect(values.slice(0, 3)).toEqual(["general", "appearance", "users"]);
          const overflowing: string[] = [];
          for (const value of values) {
            await page.locator(`[role="tab"][data-value="${value}"]`).click();
            await page.locator(`[data-testid="settings-content"][data-section="${value}"]`).waitFor();
            if (value === "audit") await page.getByTestId("audit-row").first().waitFor();
            // Entry animations and the theme's transitions change the sizes being checked.
            await animationsDone(page);
            expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(mode === "dark");
            const wide = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
            if (wide) overflowing.push(value);
            await page.screenshot({ path: join(shots!, `settings-${value}-${width}-${mode}.png`), fullPage: true });
            if (value === "audit") {
              // An expanded row: "Detalles", "Antes" and "Después" on the active surface.
              await page.locator('[data-testid="audit-row"][data-operation="settings_change"]').first().click();
              await page.getByTestId("audit-detail").waitFor();
              await page.getByTestId("audit-detail").scrollIntoViewIfNeeded();
              await page.screenshot({ path: join(shots!, `settings-audit-expanded-${width}-${mode}.png`) });
            }
          }
          expect(overflowing).toEqual([]);
        } finally {
          await context.close();
        }
      });
    }
  }
});
