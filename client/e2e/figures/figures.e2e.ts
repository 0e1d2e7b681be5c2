/**
 * The manager's figures in a real browser against tpv-server (storage mode
 * "http"): three sales made on the order screen (cash, card, "Pagar luego")
 * and one whose invoice was annulled at AEAT → today's figures on "Inicio"; the history's search
 * and time column; the audit trail's emission, reprint and printer-settings
 * entries as the viewer names them.
 */
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AuditLog, Order } from "../appTypes";
import { useServerAndBrowser } from "../liveSuite";
import { goTo, importOrders, openSection, paidOrder, today, usePrinterAt } from "../manager/managerSession";
import { chargeBy, orderLine, productTile, see, storedOrders, tableButton, toastWith, typeOnPaymentKeypad, waitForStoredOrder } from "../pos/posSession";
import { decodeTicket, startFilePrinter, type FakePrinter } from "../printing/fakePrinter";
import { goToSection } from "../harness/screens";
import { poll } from "../harness/poll";
import { serverBinaryPath } from "../server";

const toolBuilt = existsSync(join(dirname(serverBinaryPath()), "thermal-printer-cli"));
const live = useServerAndBrowser();
let printer: FakePrinter;

beforeAll(async () => {
  printer = await startFilePrinter(live.server.printerDir);
});
afterAll(async () => {
  await printer?.close();
});

/** Euros as the screen shows them ("5,50 €"), from whole cents. */
const euro = (cents: number) => `${Math.floor(cents / 100)},${String(cents % 100).padStart(2, "0")}\u00a0€`;
const cents = (euros: number) => Math.round(euros * 100);

/** The sales of the first case, as the store holds them (later cases search and audit them). */
const sold: { cash?: Order; card?: Order; later?: Order } = {};
const CANCELLED_ID = 901;

/** One product for a table on "Nueva Comanda", charged by the method, without a ticket. */
async function sell(page: Page, table: string, product: string, method: "Efectivo" | "Tarjeta" | "Pagar luego") {
  await goTo(page, "newOrder");
  await tableButton(page, table).click();
  await productTile(page, product).click();
  await see(orderLine(page, product)).toHaveCount(1);
  await chargeBy(page, method);
  if (method === "Efectivo") {
    await typeOnPaymentKeypad(page, "5");
    await page.getByTestId("payment-confirm-button").click();
  }
  await page.getByRole("button", { name: "No, gracias" }).click();
}

const rowIds = (page: Page) =>
  page.getByTestId("history-row").evaluateAll((rows) => rows.map((r) => Number((r as HTMLElement).dataset.orderId)));

async function searchHistory(page: Page, text: string) {
  await page.getByTestId("history-search").fill(text);
}

describe("the manager's figures at 1280 px", () => {
  it("Inicio shows today's sales, tickets, average ticket and the cash/card/pending split; the annulled sale is out", async () => {
    // A sale of today whose invoice was annulled at AEAT: 40 € that must not count anywhere.
    const annulled = paidOrder(CANCELLED_ID, today(), [{ name: "Mariscada", price: 40, category: "Raciones" }], 6);
    annulled.aeat = {
      invoiceNumber: "VLM2026-900001",
      invoiceStatus: "accepted",
      issuedAt: new Date().toISOString(),
      anulacion: { estado: "accepted", solicitadaEn: new Date().toISOString() },
    };
    await importOrders(live.server, [annulled]);
    const { context, page } = await openSection(live.browser, live.server.origin, "newOrder");
    try {
      await sell(page, "Mesa 2", "Café solo", "Efectivo");
      sold.cash = await waitForStoredOrder(live.server, (o) => o.tableNumber === 2 && o.status === "paid");
      await sell(page, "Mesa 3", "Café con leche", "Tarjeta");
      sold.card = await waitForStoredOrder(live.server, (o) => o.tableNumber === 3 && o.status === "paid");
      await sell(page, "Mesa 4", "Café solo", "Pagar luego");
      sold.later = await waitForStoredOrder(live.server, (o) => o.tableNumber === 4 && o.status === "unpaid");
      expect([sold.cash.paymentMethod, sold.card.paymentMethod, sold.later.paymentMethod]).toEqual(["efectivo", "tarjeta", "pagar_luego"]);

      const [cash, card, later] = [cents(sold.cash.total), cents(sold.card.total), cents(sold.later.total)];
      expect([cash, card, later]).toEqual([150, 250, 150]);
      await goTo(page, "home");
      const figures = page.getByTestId("dashboard-today");
      await see(figures.getByTestId("today-sales-value")).toHaveText(euro(cash + card + later));
      await see(figures.getByTestId("today-tickets-value")).toHaveText("3");
      await see(figures.getByTestId("today-average-value")).toHaveText(euro(Math.round((cash + card + later) / 3)));
      await see(figures.getByTestId("today-cash-value")).toHaveText(euro(cash));
      await see(figures.getByTestId("today-cash-note")).toHaveText("1 ticket");
      await see(figures.getByTestId("today-card-value")).toHaveText(euro(card));
      await see(figures.getByTestId("today-later-value")).toHaveText(euro(later));
      await see(figures.getByTestId("today-later-note")).toHaveText("1 ticket");
      // The thirty days leave the annulled sale out too.
      await see(page.getByTestId("figure-sales-value")).toHaveText(euro(cash + card + later));
      expect(await page.getByTestId("dashboard").innerText()).not.toContain("40,00");
    } finally {
      await context.close();
    }
  });

  it("Historial finds an order by table, amount, invoice number and product, and shows its time, newest first", async () => {
    const { cash, card, later } = sold;
    if (!cash || !card || !later) throw new Error("the sales of the first case are missing");
    const { context, page } = await openSection(live.browser, live.server.origin, "orderHistory");
    try {
      // Newest first within the day: the order left for later was opened last; the annulled one was issued first.
      await poll(() => rowIds(page)).toEqual([later.id, card.id, cash.id, CANCELLED_ID]);
      const invoice = card.aeat?.invoiceNumber;
      expect(invoice).toMatch(/^VLM\d{4}-\d{6}$/);
      const cases: [string, string, number[]][] = [
        ["a table", "Mesa 4", [later.id]],
        ["a table by its number alone", "6", [CANCELLED_ID]],
        ["an amount with a comma", "2,50", [card.id]],
        ["an amount with a point", "2.5", [card.id]],
        ["two sales of the same amount", "1,50", [later.id, cash.id]],
        ["an invoice number", invoice!, [card.id]],
        ["a product", "leche", [card.id]],
        ["a product without its accent", "cafe solo", [later.id, cash.id]],
        ["nothing sold", "bocadillo", []],
      ];
      for (const [what, text, ids] of cases) {
        await searchHistory(page, text);
        await expect.poll(() => rowIds(page), { message: what, timeout: 20000, interval: 50 }).toEqual(ids);
      }
      await searchHistory(page, "");
      await poll(() => rowIds(page)).toEqual([later.id, card.id, cash.id, CANCELLED_ID]);

      // The time column: the invoice's issue time, HH:MM in the terminal's own clock.
      const issuedAt = String(card.aeat?.issuedAt ?? "");
      const expectedTime = await page.evaluate((iso) => {
        const d = new Date(iso);
        return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
      }, issuedAt);
      const cardRow = page.locator(`[data-testid="history-row"][data-order-id="${card.id}"]`);
      await see(cardRow.getByTestId("row-time")).toHaveText(expectedTime);
      expect(expectedTime).toMatch(/^\d{2}:\d{2}$/);
      await see(page.getByRole("columnheader", { name: "Hora" })).toBeVisible();
    } finally {
      await context.close();
    }
  });

  it.skipIf(!toolBuilt)("Auditoría lists the invoice issued, a reprinted ticket and a printer-settings change, in Spanish", async () => {
    const { cash, card, later } = sold;
    if (!cash || !card || !later) throw new Error("the sales of the first case are missing");
    // The printer options, saved by the administrador through the command the settings screen uses.
    await usePrinterAt(live.server, printer.interface);
    printer.clear();
    const { context, page } = await openSection(live.browser, live.server.origin, "orderHistory");
    try {
      await page.locator(`[data-testid="history-row"][data-order-id="${card.id}"]`).getByRole("button", { name: "Detalles" }).click();
      await page.getByTestId("order-details").waitFor();
      await page.getByTestId("details-reprint").click();
      await page.getByRole("button", { name: "Sí, imprimir" }).click();
      await see(toastWith(page, "Ticket impreso")).toHaveCount(1);
      await poll(() => decodeTicket(printer.received())).toContain("COPIA");
      await page.keyboard.press("Escape");

      // What the store wrote: one emission per invoice, none for the sale left for later.
      const stored = () => live.server.api.invoke<AuditLog[]>("get_audit_logs");
      await poll(async () => (await stored()).filter((e) => e.operationType === "ticket_reprint").length).toBe(1);
      const entries = await stored();
      const issued = entries.filter((e) => e.operationType === "invoice_issue");
      expect(issued.map((e) => [e.orderId, e.operationDetails, e.userName]).sort()).toEqual(
        [
          [cash.id, `Factura emitida ${cash.aeat?.invoiceNumber}`, "Ramiro"],
          [card.id, `Factura emitida ${card.aeat?.invoiceNumber}`, "Ramiro"],
        ].sort(),
      );
      const reprint = entries.find((e) => e.operationType === "ticket_reprint")!;
      expect([reprint.orderId, reprint.userName, reprint.operationDetails]).toEqual([
        card.id,
        "Ramiro",
        `Ticket reimpreso del pedido #${card.id}, factura ${card.aeat?.invoiceNumber}`,
      ]);
      const printerChange = entries.find((e) => e.operationType === "settings_change" && e.operationDetails?.startsWith("Ajustes de impresión"));
      expect(printerChange?.operationDetails).toMatch(/^Ajustes de impresión cambiados: impresora \S+ → /);
      expect(printerChange?.operationDetails).toContain(`→ ${printer.interface}`);

      // The viewer names them as the bar does.
      await goToSection(page, "settings");
      await page.getByRole("tab", { name: "Auditoría" }).click();
      const badges = () => page.getByTestId("audit-op-badge").allInnerTexts();
      await poll(async () => (await badges()).includes(`Factura emitida ${card.aeat?.invoiceNumber}`)).toBe(true);
      const shown = await badges();
      expect(shown).toContain(`Factura emitida ${cash.aeat?.invoiceNumber}`);
      expect(shown).toContain("Ticket reimpreso");
      expect(shown).toContain("Ajustes de impresión cambiados");
      // What changed is in the row's detail, beside the badge.
      const printerRow = page.locator('[data-testid="audit-row"][data-operation="settings_change"]').filter({ hasText: "Ajustes de impresión cambiados" });
      await see(printerRow.first()).toContainText(`impresora`);
      expect(shown.filter((b) => /^[a-z]+_[a-z_]+$/.test(b))).toEqual([]);
    } finally {
      await context.close();
    }
  });
});

describe("the figures follow the store", () => {
  it("settling the pending sale moves it from 'Pendiente de cobro' to 'Efectivo' on Inicio", async () => {
    const { cash, card, later } = sold;
    if (!cash || !card || !later) throw new Error("the sales of the first case are missing");
    const { context, page } = await openSection(live.browser, live.server.origin, "orderHistory");
    try {
      await page.getByTestId("status-filter").selectOption("unpaid");
      await page.locator(`[data-testid="history-row"][data-order-id="${later.id}"]`).getByRole("button", { name: "Detalles" }).click();
      await page.getByTestId("order-details").getByRole("button", { name: "Confirmar Pago" }).click();
      await page.getByTestId("payment-modal").waitFor();
      await typeOnPaymentKeypad(page, "5");
      await page.getByTestId("payment-confirm-button").click();
      await page.getByRole("button", { name: "No, gracias" }).click();
      // One toast says what happened.
      await see(toastWith(page, "Venta cobrada")).toHaveCount(1);
      await see(toastWith(page, "Venta cobrada")).toContainText("Mesa 4: 1,50\u00a0€ en efectivo, cambio 3,50\u00a0€.");
      await waitForStoredOrder(live.server, (o) => o.id === later.id && o.status === "paid");

      await goTo(page, "home");
      const [c, k, l] = [cents(cash.total), cents(card.total), cents(later.total)];
      await see(page.getByTestId("today-cash-value")).toHaveText(euro(c + l));
      await see(page.getByTestId("today-cash-note")).toHaveText("2 tickets");
      await see(page.getByTestId("today-later-value")).toHaveText(euro(0));
      await see(page.getByTestId("today-sales-value")).toHaveText(euro(c + k + l));
      expect((await storedOrders(live.server)).filter((o) => o.status === "unpaid")).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
