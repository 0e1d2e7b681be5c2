/**
 * Tap-to-frame figures for the order screen: 50 product taps, each measured
 * from the click to the next animation frame, checking at that frame that the
 * line, the total and the table badge already show the tap. Prints median and
 * worst; the only assertion is that every tap was on screen by its next frame.
 */
import { describe, expect, it } from "vitest";
import { useServerAndBrowser } from "../liveSuite";
import { openNewOrder, see, tableButton } from "./posSession";

const live = useServerAndBrowser();

describe("tap latency on the order screen", () => {
  it("shows each of 50 taps by the next animation frame", async () => {
    const { context, page } = await openNewOrder(live.browser, live.server.origin);
    try {
      await tableButton(page, "Mesa 4").click();
      await see(tableButton(page, "Mesa 4")).toHaveAttribute("data-state", "selected-empty");
      const result = await page.evaluate(async () => {
        const tiles = [...document.querySelectorAll<HTMLElement>('[data-testid="product-card"]')];
        const frame = () => new Promise<number>((r) => requestAnimationFrame(() => r(performance.now())));
        const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
        const units = () =>
          [...document.querySelectorAll('[data-testid="line-quantity"]')].reduce((n, el) => n + Number(el.textContent), 0);
        const samples: { toFrame: number; handler: number; onScreen: boolean }[] = [];
        // Each tile is tapped again only after its 600 ms tap window has passed.
        const gap = Math.ceil(620 / tiles.length);
        for (let i = 0; i < 50; i++) {
          const tile = tiles[i % tiles.length]!;
          const before = units();
          const t0 = performance.now();
          tile.click();
          const handler = performance.now() - t0;
          const t1 = await frame();
          const badge = document.querySelector('[aria-pressed="true"] [data-testid="table-badge"]');
          const total = document.querySelector('[data-testid="order-total"]')?.textContent ?? "";
          samples.push({ toFrame: t1 - t0, handler, onScreen: units() === before + 1 && !!badge && total !== "" });
          await pause(gap);
        }
        return { samples, tiles: tiles.length };
      });
      const sorted = (key: "toFrame" | "handler") => result.samples.map((s) => s[key]).sort((a, b) => a - b);
      const median = (xs: number[]) => (xs[Math.floor((xs.length - 1) / 2)]! + xs[Math.ceil((xs.length - 1) / 2)]!) / 2;
      const toFrame = sorted("toFrame");
      const handler = sorted("handler");
      console.log(
        `[perf] tap→next frame over ${result.samples.length} taps on ${result.tiles} tiles: ` +
          `median ${median(toFrame).toFixed(2)} ms, worst ${toFrame.at(-1)!.toFixed(2)} ms; ` +
          `click handling (store + DOM update): median ${median(handler).toFixed(2)} ms, worst ${handler.at(-1)!.toFixed(2)} ms`,
      );
      if (process.env.TPV_PERF_DETAIL) console.log(result.samples.map((s) => `${s.handler.toFixed(1)}/${s.toFrame.toFixed(1)}`).join(" "));
      expect(result.samples.filter((s) => !s.onScreen)).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
