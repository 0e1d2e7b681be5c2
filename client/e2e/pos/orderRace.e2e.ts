/**
 * A new order started right after a sale, while the page's read of the
 * sale's updates is still on its way: the late answer, taken by the server
 * before the new order existed, must not take the order off the page.
 */
import { describe, expect, it } from "vitest";
import type { Route } from "playwright-core";
import { useServerAndBrowser } from "../liveSuite";
import { openNewOrder, orderLine, productTile, see, tableButton, toastWith, waitForStoredOrder } from "./posSession";

const live = useServerAndBrowser();

describe("a new order while the last sale's updates arrive", () => {
  it("stays open, selected and whole on the page, and the server holds all its lines", async () => {
    const { context, page } = await openNewOrder(live.browser, live.server.origin, { width: 820, height: 1180 });
    try {
      await tableButton(page, "Mesa 3").click();
      await productTile(page, "Café solo").click();
      await see(tableButton(page, "Mesa 3").getByTestId("table-badge")).toHaveText("1");

      // From the sale on, the first read of the orders is answered as the
      // server has it then, but handed to the page only when released.
      let release = () => {};
      const released = new Promise<void>((resolve) => (release = resolve));
      let held: Promise<void> | null = null;
      const holdFirstRead = async (route: Route) => {
        if (route.request().method() !== "GET" || held) return route.fallback();
        held = (async () => {
          const answer = await route.fetch();
          await released;
          await route.fulfill({ response: answer });
        })();
        await held;
      };
      await page.route(/\/api\/orders(\?|$)/, holdFirstRead);

      await page.getByTestId("sheet-peek").click();
      await page.getByTestId("sheet-pay").click();
      await page.getByTestId("charge-tarjeta").or(page.getByTestId("payment-confirm").getByRole("button", { name: "Tarjeta", exact: true })).first().click();
      await page.getByTestId("ticket-question").getByRole("button", { name: "No, gracias" }).click();
      await see(toastWith(page, "Mesa 3")).toContainText("Sin ticket.");
      await expect.poll(() => held !== null, { timeout: 10000 }).toBe(true);

      // The new order is opened and stored while that answer is held.
      await tableButton(page, "Mesa 4").click();
      await productTile(page, "Café solo").click();
      await see(tableButton(page, "Mesa 4").getByTestId("table-badge")).toHaveText("1");
      await productTile(page, "Café con leche").click();
      await see(tableButton(page, "Mesa 4").getByTestId("table-badge")).toHaveText("2");
      await waitForStoredOrder(live.server, (o) => o.tableNumber === 4 && o.status === "inProgress" && o.items.length === 2);

      release();
      await held;
      await page.unroute(/\/api\/orders(\?|$)/, holdFirstRead);
      // The page takes the answer in as soon as it arrives; a short wait lets it.
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500)));

      await see(page.getByTestId("sheet-peek")).toBeVisible();
      await see(tableButton(page, "Mesa 4").getByTestId("table-badge")).toHaveText("2");
      await page.getByTestId("sheet-peek").click();
      await see(page.getByTestId("order-table-label")).toHaveText("Mesa 4");
      await see(orderLine(page, "Café con leche")).toHaveCount(1);
      await see(tableButton(page, "Mesa 3").getByTestId("table-badge")).toHaveCount(0);
      const stored = await waitForStoredOrder(live.server, (o) => o.tableNumber === 4 && o.status === "inProgress");
      expect(stored.items.map(({ name, quantity }) => ({ name, quantity }))).toEqual([
        { name: "Café solo", quantity: 1 },
        { name: "Café con leche", quantity: 1 },
      ]);
    } finally {
      await context.close();
    }
  });
});
