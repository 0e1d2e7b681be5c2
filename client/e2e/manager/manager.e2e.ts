/**
 * The manager's screens in a real browser against tpv-server (storage mode
 * "http"): the dashboard's figures, the catalogue reaching the order screen,
 * pins kept across a reload, and the history settling, reprinting and
 * continuing orders. Screenshots of the three screens when TPV_E2E_SHOTS is set.
 */
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Order, User } from "../appTypes";
import { useServerAndBrowser } from "../liveSuite";
import { orderLine, productTile, see, storedOrders, tableButton, waitForStoredOrder } from "../pos/posSession";
import { decodeTicket, startFilePrinter, type FakePrinter } from "../printing/fakePrinter";
import { CELIA, serverBinaryPath } from "../server";
import { goTo, importOrders, invoke, login, openSection, paidOrder, today, usePrinterAt } from "./managerSession";
import { poll } from "../harness/poll";
import { afterRender, animationsDone } from "../harness/page";

const shots = process.env.TPV_E2E_SHOTS;
const toolBuilt = existsSync(join(dirname(serverBinaryPath()), "thermal-printer-cli"));
const live = useServerAndBrowser();
let printer: FakePrinter;

beforeAll(async () => {
  printer = await startFilePrinter(live.server.printerDir);
});
afterAll(async () => {
  await printer?.close();
});


async function shot(page: Page, name: string) {
  if (!shots) return;
  await animationsDone(page); // entry animations settle before the picture
  await page.screenshot({ path: `${shots}/${name}.png`, fullPage: false });
}

/** Takes an order for a table on the order screen and leaves it for later ("Pagar Luego"). */
async function leaveForLater(page: Page, table: string, product: string) {
  await goTo(page, "newOrder");
  await tableButton(page, table).click();
  await productTile(page, product).click();
  await see(orderLine(page, product)).toHaveCount(1);
  await page.getByTestId("pay-button").click();
  await page.getByTestId("payment-confirm").getByRole("button", { name: "Pagar luego", exact: true }).click();
  await page.getByRole("button", { name: "No, gracias" }).click();
}

async function openHistoryRow(page: Page, filter: string, orderId: number) {
  await goTo(page, "orderHistory");
  await page.getByTestId("status-filter").selectOption(filter);
  const row = page.locator(`[data-testid="history-row"][data-order-id="${orderId}"]`);
  await row.getByRole("button", { name: "Detalles" }).click();
  await page.getByTestId("order-details").waitFor();
}

describe("the manager's screens at 1280 px", () => {
  it("the dashboard shows the exact figures of a small known history", async () => {
    const day = today();
    await importOrders(live.server, [
      paidOrder(101, day, [{ name: "Tostada", price: 10, category: "Tapas" }], 2),
      paidOrder(102, day, [{ name: "Café solo", price: 5, quantity: 2, category: "Cafes" }], 0),
      paidOrder(103, day, [], 4),
    ]);
    const { context, page } = await openSection(live.browser, live.server.origin, "home");
    try {
      await see(page.getByTestId("figure-sales-value")).toHaveText("20,00\u00a0€");
      await see(page.getByTestId("figure-orders-value")).toHaveText("2");
      await see(page.getByTestId("figure-average-value")).toHaveText("6,67\u00a0€");
      await see(page.getByTestId("figure-best-value")).toHaveText("Café solo");
      await see(page.getByTestId("recent-orders").locator("tbody tr")).toHaveCount(3);
      await see(page.getByTestId("top-products").locator("li").first()).toContainText("Café solo");
      await see(page.getByTestId("chart-trend")).toHaveCount(1);
      await shot(page, "dashboard-1280");
      await page.setViewportSize({ width: 500, height: 900 });
      await see(page.getByTestId("dashboard-period")).toHaveCount(0);
      await shot(page, "dashboard-500");
    } finally {
      await context.close();
    }
  });

  it("a product added in 'Productos' can be sold at once", async () => {
    const { context, page } = await openSection(live.browser, live.server.origin, "products");
    try {
      await see(page.getByTestId("catalogue-products").getByTestId("product-card")).toHaveCount(26);
      await shot(page, "products-1280");
      await page.getByRole("button", { name: "Añadir producto" }).click();
      const form = page.getByTestId("product-form");
      await form.locator('input[name="name"]').fill("Zumo de naranja");
      await form.locator('input[name="price"]').fill("2.75");
      await form.locator('select[name="category"]').selectOption("Refrescos");
      await form.locator('input[name="brand"]').fill("Casa");
      await form.getByRole("button", { name: "Guardar" }).click();
      await see(page.getByTestId("catalogue-products").getByTestId("product-card")).toHaveCount(27);

      await goTo(page, "newOrder");
      await tableButton(page, "Mesa 2").click();
      await page.getByTestId("category-entry").filter({ hasText: "Refrescos" }).click();
      await productTile(page, "Zumo de naranja").click();
      await see(orderLine(page, "Zumo de naranja")).toHaveCount(1);
      await see(page.getByTestId("order-total")).toContainText("2,75");
      const stored = await waitForStoredOrder(live.server, (o) => o.tableNumber === 2 && o.items.some((l) => l.name === "Zumo de naranja"));
      expect(stored.items.find((l) => l.name === "Zumo de naranja")).toMatchObject({ price: 2.75, quantity: 1, id: 27 });
    } finally {
      await context.close();
    }
  });

  it("a renamed category shows in the order screen without a reload", async () => {
    const { context, page } = await openSection(live.browser, live.server.origin, "products");
    try {
      await page.getByTestId("category-card").filter({ hasText: "Postres" }).click();
      const form = page.getByTestId("category-form");
      await form.locator('input[name="name"]').fill("Postres caseros");
      await form.getByRole("button", { name: "Guardar" }).click();
      await see(page.getByTestId("category-card").filter({ hasText: "Postres caseros" })).toHaveCount(1);

      await goTo(page, "newOrder");
      await see(page.getByTestId("category-entry").filter({ hasText: "Postres caseros" })).toHaveCount(1);
      await see(page.getByTestId("category-entry").filter({ hasText: /^\s*Postres\s*$/ })).toHaveCount(0);
    } finally {
      await context.close();
    }
  });

  it("a pinned product is still pinned after a reload", async () => {
    const { context, page } = await openSection(live.browser, live.server.origin, "products");
    try {
      const card = page.locator('[data-testid="catalogue-products"] [data-testid="product-card"][aria-label="Helado vainilla"]');
      const star = card.locator(".pos-product__star");
      await see(star).toHaveAttribute("aria-pressed", "false");
      await star.click();
      await see(star).toHaveAttribute("aria-pressed", "true");
      await poll(async () => (await invoke<User[]>(live.server, "get_users")).find((u) => u.id === 1)?.pinnedProductIds).toContain(14);

      await page.reload();
      await login(page);
      await goTo(page, "products");
      await see(star).toHaveAttribute("aria-pressed", "true");
      // The order screen's pinned list ("Fijados") shows it once a table is chosen.
      await goTo(page, "newOrder");
      await tableButton(page, "Mesa 7").click();
      await see(productTile(page, "Helado vainilla")).toHaveCount(1);
    } finally {
      await context.close();
    }
    // Two page loads, each with the splash, on a shared 2-core machine.
  }, 120000);

  it("a camarero reads the catalogue without its edit buttons and pins a product for herself alone", async () => {
    const { context, page } = await openSection(live.browser, live.server.origin, "products", undefined, CELIA);
    try {
      const catalogue = page.getByTestId("catalogue-products").getByTestId("product-card");
      await see(catalogue.first()).toBeVisible();
      expect(await page.getByRole("button", { name: "Añadir producto" }).count()).toBe(0);
      expect(await page.getByRole("button", { name: "Añadir categoría" }).count()).toBe(0);
      // A tap on a product or category opens no form.
      await catalogue.first().click();
      await page.getByTestId("category-card").first().click();
      await afterRender(page);
      expect(await page.getByTestId("product-form").count()).toBe(0);
      expect(await page.getByTestId("category-form").count()).toBe(0);

      const star = page.locator('[data-testid="catalogue-products"] [data-testid="product-card"][aria-label="Helado calippo"] .pos-product__star');
      await star.click();
      await see(star).toHaveAttribute("aria-pressed", "true");
      const pinsOf = async (id: number) => (await invoke<User[]>(live.server, "get_users")).find((u) => u.id === id)?.pinnedProductIds;
      const calippo = (await invoke<Array<{ id: number; name: string }>>(live.server, "get_products")).find((p) => p.name === "Helado calippo")!;
      await poll(() => pinsOf(CELIA.id)).toContain(calippo.id);
      expect(await pinsOf(1)).not.toContain(calippo.id);
    } finally {
      await context.close();
    }
  });

  it("a pending order settled in cash from 'Historial' is paid in SQLite with its amounts", async () => {
    const { context, page } = await openSection(live.browser, live.server.origin, "newOrder");
    try {
      await leaveForLater(page, "Mesa 5", "Café con leche");
      const pending = await waitForStoredOrder(live.server, (o) => o.tableNumber === 5 && o.status === "unpaid");

      await openHistoryRow(page, "unpaid", pending.id);
      await shot(page, "history-details-1280");
      await page.getByTestId("order-details").getByRole("button", { name: "Confirmar Pago" }).click();
      await page.getByTestId("payment-modal").waitFor();
      await page.getByTestId("key-5").click();
      await page.getByTestId("payment-confirm-button").click();
      await page.getByRole("button", { name: "No, gracias" }).click();
      // One toast says what happened: the sale, its change, its invoice number and that no ticket was printed.
      const saleToast = page.getByTestId("toast").filter({ hasText: "Venta cobrada" });
      await see(saleToast).toHaveCount(1);
      await poll(() => saleToast.innerText()).toMatch(/Mesa 5: 2,50\u00a0€ en efectivo, cambio 2,50\u00a0€\. Factura VLM\d{4}-\d{6}\. Sin ticket\./);
      await see(page.getByTestId("toast").filter({ hasText: /Pago confirmado|Pedido cobrado/ })).toHaveCount(0);

      const settled = await waitForStoredOrder(live.server, (o) => o.id === pending.id && o.status === "paid");
      expect(settled).toMatchObject({ paymentMethod: "efectivo", total: 2.5, totalPaid: 5, change: 2.5, itemCount: 1, tableNumber: 5 });
      // Settled through the store, which numbered it then.
      expect(settled.aeat?.invoiceNumber).toMatch(/^VLM\d{4}-\d{6}$/);
      // The list follows: the order now reads as paid in cash.
      await page.getByTestId("status-filter").selectOption("paid");
      await see(page.locator(`[data-testid="history-row"][data-order-id="${pending.id}"] [data-testid="row-status"]`)).toHaveText(
        "Pagado con Efectivo",
      );
    } finally {
      await context.close();
    }
  });

  it.skipIf(!toolBuilt)("'Imprimir Ticket' on a paid order prints a copy and leaves its row unchanged", async () => {
    await usePrinterAt(live.server, printer.interface);
    printer.clear();
    const before = (await storedOrders(live.server)).find((o) => o.id === 101)!;
    const { context, page } = await openSection(live.browser, live.server.origin, "orderHistory");
    try {
      await shot(page, "history-1280");
      await openHistoryRow(page, "paid", 101);
      await see(page.getByTestId("ticket-preview")).toContainText("Tostada x1 - 10,00 €");
      await page.getByRole("button", { name: "Imprimir Ticket" }).click();
      await page.getByRole("button", { name: "Sí, imprimir" }).click();
      await poll(() => page.getByText("Ticket impreso", { exact: true }).count()).toBeGreaterThan(0);
      // The pipe's bytes reach this process a moment after the tool ends.
      await poll(() => decodeTicket(printer.received())).toContain("Tostada x1 - 10,00 €");
      const text = decodeTicket(printer.received());
      expect(text).toContain("Ticket #101");
      expect(text).toContain("COPIA");
      expect(text).toContain("Tostada x1 - 10,00 €");
      expect(text.indexOf("COPIA")).toBeGreaterThan(text.indexOf("Ticket #101"));

      const after = (await storedOrders(live.server)).find((o) => o.id === 101)!;
      expect(after).toEqual(before);
      await see(page.getByTestId("details-status")).toHaveText("Pagado");
      await see(page.getByTestId("details-method")).toHaveText("Efectivo");
    } finally {
      await context.close();
    }
  });

  it("'Continuar cuenta de la mesa 3' opens the order screen on that order", async () => {
    const { context, page } = await openSection(live.browser, live.server.origin, "newOrder");
    try {
      await tableButton(page, "Mesa 3").click();
      await productTile(page, "Café solo").click();
      await see(orderLine(page, "Café solo")).toHaveCount(1);
      const open = await waitForStoredOrder(live.server, (o) => o.tableNumber === 3 && o.status === "inProgress" && o.items.length === 1);

      await openHistoryRow(page, "inProgress", open.id);
      await page.getByRole("button", { name: "Continuar cuenta de la mesa 3" }).click();
      await page.getByTestId("new-order").waitFor();
      await see(page.getByText("Agregando a Mesa 3")).toBeVisible();
      await see(orderLine(page, "Café solo")).toHaveCount(1);
      await productTile(page, "Café solo").click();
      await see(orderLine(page, "Café solo").getByTestId("line-quantity")).toHaveText("2");
      const orders: Order[] = await storedOrders(live.server);
      expect(orders.filter((o) => o.tableNumber === 3 && o.status === "inProgress")).toHaveLength(1);
    } finally {
      await context.close();
    }
  });

  it("an order of 200 days ago reaches 'Historial' after start-up, read with the older history", async () => {
    const old = new Date(Date.now() - 200 * 86_400_000).toISOString().slice(0, 10);
    await importOrders(live.server, [paidOrder(201, old, [{ name: "Vino Rioja", price: 1.5, quantity: 2, category: "Licores" }], 6)]);
    const { context, page } = await openSection(live.browser, live.server.origin, "orderHistory");
    try {
      const row = page.locator('[data-testid="history-row"][data-order-id="201"]');
      // Oldest day first: the old order is the first row once the older history is in.
      await page.getByTestId("sort-date").click();
      await see(page.getByTestId("history-row").first()).toHaveAttribute("data-order-id", "201");
      await see(row).toContainText(old.split("-").reverse().join("/"));
      await see(row).toContainText("3,00\u00a0€");
      // Not part of the dashboard's thirty days.
      await goTo(page, "home");
      await see(page.getByTestId("recent-orders").locator("tbody tr").first()).toBeVisible();
      expect(await page.getByTestId("recent-orders").textContent()).not.toContain("#201");
    } finally {
      await context.close();
    }
  });

  it("the history and catalogue at 500 px", async () => {
    const { context, page } = await openSection(live.browser, live.server.origin, "orderHistory", { width: 500, height: 900 });
    try {
      await see(page.getByTestId("mobile-sort")).toHaveText("Por fecha");
      await see(page.getByTestId("history-row").first()).toBeVisible();
      await shot(page, "history-500");
      await page.getByTestId("mobile-sort").click();
      await see(page.getByTestId("mobile-sort")).toHaveText("Por total");
      await page.getByTestId("history-row").first().click();
      await page.getByTestId("order-details").waitFor();
      await shot(page, "history-details-500");
      await page.keyboard.press("Escape");
      await goTo(page, "products");
      await see(page.getByTestId("catalogue-products").getByTestId("product-card").first()).toBeVisible();
      await shot(page, "products-500");
    } finally {
      await context.close();
    }
  });
});
