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
import { MAIN_SCREENS, prepareScreens, settle } from "../harness/screens";
import { useServerAndBrowser } from "../liveSuite";

const live = useServerAndBrowser();
const AXE_SCRIPT = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

interface Violation {
  id: string;
  impact: string;
  help: string;
  nodes: Array<{ target: string[]; html: string; summary: string }>;
}

/** Runs axe on the page as it stands; the violations that block someone (serious, critical). */
export async function blockingViolations(page: Page): Promise<Violation[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: AXE_SCRIPT });
  const found = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: unknown, options: unknown): Promise<{ violations: Array<Record<string, unknown>> }> } }).axe;
    const result = await axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({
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
          for (const screen of MAIN_SCREENS) {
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

  it("the check catches a control nested inside another, a low-contrast text and a nameless icon button", async () => {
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
    } finally {
      await context.close();
    }
  }, 60_000);
});
