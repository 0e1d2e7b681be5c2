/**
 * Every main screen passes axe-core without a serious or critical violation,
 * at the counter's width and on a phone, in the light and the dark theme:
 * contrast, controls nested inside controls, names of buttons and fields,
 * ARIA used where it means something. One page per width and theme walks all
 * the screens.
 */
import { createRequire } from "node:module";
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage } from "../harness/page";
import { DIALOG_SCREENS, MAIN_SCREENS, prepareScreens, settle } from "../harness/screens";
import { useServerAndBrowser } from "../liveSuite";

const live = useServerAndBrowser();
const AXE_SCRIPT = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

interface Violation {
  id: string;
  impact: string;
  help: string;
  nodes: Array<{ target: string[]; html: string; summary: string }>;
}

/**
 * Runs axe on the page as it stands; the violations that block someone
 * (serious, critical). While a dialog is open the page behind it is inert and
 * dimmed by the overlay on purpose: its contrast is read inside the dialogs
 * only, every other rule on the whole page.
 */
export async function blockingViolations(page: Page): Promise<Violation[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: AXE_SCRIPT });
  const found = await page.evaluate(async () => {
    type Result = { violations: Array<Record<string, unknown>> };
    const axe = (window as unknown as { axe: { run(context: unknown, options: unknown): Promise<Result> } }).axe;
    const dialogs = [...document.querySelectorAll<HTMLElement>('[role="dialog"], [role="alertdialog"]')].filter((d) => d.getClientRects().length > 0);
    const violations: Result["violations"] = [];
    if (dialogs.length === 0) violations.push(...(await axe.run(document, { resultTypes: ["violations"] })).violations);
    else {
      const rest = await axe.run(document, { resultTypes: ["violations"], rules: { "color-contrast": { enabled: false } } });
      const contrast = await axe.run({ include: dialogs }, { resultTypes: ["violations"], runOnly: ["color-contrast"] });
      violations.push(...rest.violations, ...contrast.violations);
    }
    return violations.map((v) => ({
      id: v.id as string,
      impact: (v.impact as string) ?? "",
      help: v.help as string,
      nodes: (v.nodes as Array<{ target: unknown[]; html: string; failureSummary?: string }>).map((n) => ({
        target: n.target.map(String),
        html: n.html,
        summary: (n.failureSummary ?? "").replace(/\s+/g, " ").trim(),
      })),
    }));
  });
  return found.filter((v) => v.impact === "serious" || v.impact === "critical");
}

/** One line per failing element: where, which rule, how bad, what axe says. */
export function describeViolations(where: string, violations: readonly Violation[]): string[] {
  return violations.flatMap((v) => v.nodes.map((n) => `${where} · ${v.id} (${v.impact}) · ${n.target.join(" ")} · ${v.help}: ${n.summary}`));
}

const VIEWS = [
  { width: 1280, height: 800 },
  { width: 390, height: 844 },
] as const;
const THEMES = ["light", "dark"] as const;

/** A fresh profile in storage mode "http" with the theme mode chosen before the app reads it. */
async function openThemed(width: number, height: number, theme: (typeof THEMES)[number]) {
  return openPage(live.browser, live.server.origin, {
    width,
    height,
    storageMode: "http",
    beforeLoad: async (page) => {
      await page.emulateMedia({ colorScheme: theme });
      await page.addInitScript((mode) => {
        if (!localStorage.getItem("theme-mode")) localStorage.setItem("theme-mode", mode);
      }, theme);
    },
  });
}

describe("accessibility of the main screens (axe-core)", () => {
  beforeAll(async () => {
    await prepareScreens(live.server);
  });

  for (const view of VIEWS) {
    for (const theme of THEMES) {
      it(`${view.width}×${view.height}, ${theme === "light" ? "tema claro" : "tema oscuro"}: no serious or critical violation on any screen`, async () => {
        const { context, page } = await openThemed(view.width, view.height, theme);
        const report: string[] = [];
        try {
          for (const screen of [...MAIN_SCREENS, ...DIALOG_SCREENS]) {
            await screen.open(page);
            const dark = await page.evaluate(() => document.documentElement.classList.contains("dark"));
            expect(dark, `${screen.name}: tema`).toBe(theme === "dark");
            report.push(...describeViolations(`${screen.name} ${view.width}px ${theme}`, await blockingViolations(page)));
          }
        } finally {
          await context.close();
        }
        // The whole list, one line per element: the assertion's own message is cut short.
        if (report.length > 0) console.log(report.join("\n"));
        expect(report.length, `${report.length} violaciones graves o críticas:\n${report.slice(0, 5).join("\n")}`).toBe(0);
      }, 180_000);
    }
  }

  it("the check catches a control nested inside another, a low-contrast text (in an open dialog too) and a nameless icon button", async () => {
    const { context, page } = await openThemed(1280, 800, "light");
    try {
      await MAIN_SCREENS.find((s) => s.name === "Productos")!.open(page);
      const before = await blockingViolations(page);
      // A card that is itself a button with the favourite star inside it, as the product card once was.
      await page.evaluate(() => {
        const bad = document.createElement("div");
        bad.innerHTML =
          '<div data-regresion role="button" tabindex="0" aria-label="Café solo">Café solo <button type="button" aria-label="Favorito">★</button></div>' +
          '<p data-regresion style="color:#9ca3af;background:#fff;font-size:10px">10:42:07</p>' +
          '<button data-regresion type="button"><svg width="16" height="16"></svg></button>';
        document.querySelector("main")!.prepend(bad);
      });
      await settle(page);
      const after = await blockingViolations(page);
      const onRegression = (id: string) =>
        after.find((v) => v.id === id)?.nodes.some((n) => n.html.includes("data-regresion")) ?? false;
      expect({
        nested: onRegression("nested-interactive"),
        contrast: onRegression("color-contrast"),
        name: onRegression("button-name"),
      }).toEqual({ nested: true, contrast: true, name: true });
      expect(describeViolations("Productos", before)).toEqual([]);

      // With a dialog open, pale text inside it is caught; the page dimmed behind it is not read for contrast.
      await DIALOG_SCREENS.find((s) => s.name === "Nuevo producto")!.open(page);
      await page.evaluate(() => {
        const pale = '<p data-regresion-DONDE style="color:#b0b0b0;background:#fff;font-size:12px">Nota</p>';
        document.querySelector('[data-testid="product-form"]')!.insertAdjacentHTML("afterbegin", pale.replace("DONDE", "dentro"));
        document.querySelector("main")!.insertAdjacentHTML("afterbegin", pale.replace("DONDE", "fuera"));
      });
      const contrast = (await blockingViolations(page)).find((v) => v.id === "color-contrast")?.nodes.map((n) => n.html) ?? [];
      expect([contrast.some((h) => h.includes("data-regresion-dentro")), contrast.some((h) => h.includes("data-regresion-fuera"))]).toEqual([true, false]);
    } finally {
      await context.close();
    }
  }, 60_000);
});
