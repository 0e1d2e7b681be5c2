/**
 * Invoices from the till to AEAT, in Chromium against tpv-server (storage
 * mode "http"), a real aeat-bridge with its simulated AEAT, and the printer
 * tool writing to a file: the ticket's number and QR, acceptance with a CSV,
 * the queue of AEAT's flow control, and a retry after the bridge was down.
 */
import { existsSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser, pointAtServer } from "../browser";
import { decodeTicket } from "../printing/fakePrinter";
import { productTile, tableButton } from "../pos/posSession";
import { serverBinaryPath, startServer, type RunningServer } from "../server";
import { bridgeBinary, bridgeQrUrl, decodeQrCodes, poll, printerToolBuilt, printToFile, startBridge, watchErrorToasts, type RunningBridge } from "./fiscalHarness";

const ready = existsSync(serverBinaryPath()) && existsSync(bridgeBinary()) && printerToolBuilt();
if (!ready) console.log("[e2e] tpv-server, aeat-bridge or thermal-printer-cli not built; skipping the invoice suite.");

const NIF = "B12345674";
const HOLDER = "Bar El Velmor S.L.";
const year = new Date().getFullYear();
const numberOf = (n: number) => `VLM${year}-${String(n).padStart(6, "0")}`;
const today = () => {
  const d = new Date();
  return `${String(d.getDate()).padStart(2, "0")}-${String(d.getMonth() + 1).padStart(2, "0")}-${d.getFullYear()}`;
};

let browser: Browser;
beforeAll(async () => {
  if (ready) browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

interface Till {
  server: RunningServer;
  page: Page;
  errorToasts: () => Promise<string[]>;
}

async function openTill(server: RunningServer): Promise<Till> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "es-ES", serviceWorkers: "block" });
  await context.addInitScript(() => localStorage.setItem("tpv-storage-mode", "http"));
  await pointAtServer(context, server.origin);
  const page = await context.newPage();
  const errorToasts = await watchErrorToasts(page);
  await login(page, server);
  return { server, page, errorToasts };
}

async function login(page: Page, server: RunningServer) {
  await page.goto(server.origin);
  await page.locator('[data-testid="login-user"][data-user-id="1"]').click({ timeout: 20000 });
  await page.keyboard.type("1234");
  await page.locator('[data-section="newOrder"]:visible').first().waitFor({ timeout: 15000 });
}

async function section(page: Page, id: string) {
  await page.locator(`[data-section="${id}"]:visible`).first().click();
}

async function choose(page: Page, testId: string, option: string) {
  await page.getByTestId(`${testId}-trigger`).click();
  await page.getByRole("option", { name: option, exact: true }).click();
}

/** The fiscal settings, entered the way a manager does. */
async function configureFiscal(page: Page, bridge: RunningBridge) {
  await section(page, "settings");
  await page.getByRole("tab", { name: "VERI*FACTU" }).click();
  await choose(page, "aeat-mode", "Servidor Externo");
  await page.getByTestId("aeat-url").fill(bridge.url);
  await page.getByRole("button", { name: "Guardar", exact: true }).click();
  await choose(page, "aeat-environment", "Pruebas (Pre-produccion)");
  await page.getByTestId("aeat-nif").fill("b12345674");
  expect(await page.getByTestId("aeat-nif").inputValue()).toBe(NIF);
  await page.getByTestId("aeat-name").fill(HOLDER);
  await page.getByTestId("aeat-series").fill("VLM");
  await choose(page, "aeat-invoice-type", "F2 - Factura simplificada (ticket)");
  const autoSend = page.getByTestId("aeat-auto-send");
  if ((await autoSend.getAttribute("data-checked")) === null) await autoSend.locator("input").check({ force: true });
  await poll(() => autoSend.getAttribute("data-checked")).not.toBeNull();
  await page.getByRole("button", { name: "Verificar conexión con servidor AEAT" }).click();
  await poll(() => page.getByTestId("aeat-status-pill").innerText()).toContain("Conectado");
}

/** A cash sale of one "Cafe con leche" (2.50 €) at the table, answered "Si, imprimir". */
async function cashSale(page: Page, table: string) {
  await section(page, "newOrder");
  await page.getByTestId("new-order").waitFor();
  await tableButton(page, table).click();
  await productTile(page, "Cafe con leche").click();
  await page.getByTestId("pay-button").click();
  await page.getByRole("button", { name: "Confirmar cobro", exact: true }).click();
  await page.getByTestId("payment-modal").waitFor();
  await page.getByTestId("key-5").click();
  await page.getByRole("button", { name: "Confirmar Pago" }).click();
  await page.getByRole("button", { name: "Si, imprimir" }).click();
}

const row = (page: Page, number: string) => page.locator(`[data-testid="invoice-row"][data-number="${number}"]`);
const rowState = (page: Page, number: string) => row(page, number).getByTestId("invoice-badge").getAttribute("data-state");
const invoiceNumbers = (page: Page) => page.locator('[data-testid="invoice-row"]').evaluateAll((rows) => rows.map((r) => r.getAttribute("data-number")).sort());

describe.skipIf(!ready)("invoices registered with AEAT", () => {
  it("numbers a cash sale at table 3, prints it as a simplified invoice with AEAT's QR, and shows it accepted after a reload", async () => {
    const server = await startServer({ staticDir: process.env.TPV_E2E_STATIC });
    const printer = await printToFile(server);
    const bridge = await startBridge({ origin: server.origin, waitSeconds: 2, holdSeconds: 10 });
    const till = await openTill(server);
    try {
      await configureFiscal(till.page, bridge);
      await cashSale(till.page, "Mesa 3");
      await poll(() => till.page.getByText("Ticket impreso", { exact: true }).count()).toBeGreaterThan(0);

      const bytes = printer.read();
      const text = decodeTicket(bytes);
      for (const line of [HOLDER, `NIF: ${NIF}`, `Factura simplificada ${numberOf(1)}`, "IVA incluido:", "Base 21%: 2.07€ IVA: 0.43€", "QR tributario:", "VERI*FACTU"]) {
        expect(text).toContain(line);
      }
      const expectedUrl = `https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR?nif=${NIF}&numserie=${numberOf(1)}&fecha=${today()}&importe=2.50`;
      expect(decodeQrCodes(bytes)).toEqual([expectedUrl]);

      await section(till.page, "aeatInvoices");
      await poll(() => rowState(till.page, numberOf(1)), 30000).toBe("accepted");
      const csv = (await row(till.page, numberOf(1)).getByTestId("invoice-csv").innerText()).trim();
      expect(csv).toMatch(/^[A-Z0-9]{16}$/);
      // One rule for the QR: the bridge builds the same address for the accepted invoice.
      expect(await bridgeQrUrl(bridge, numberOf(1))).toBe(expectedUrl);
      expect(await till.errorToasts()).toEqual([]);

      // The invoice record is stored with the order: a reload shows it again.
      await login(till.page, server);
      await section(till.page, "aeatInvoices");
      await poll(() => rowState(till.page, numberOf(1))).toBe("accepted");
      expect((await row(till.page, numberOf(1)).getByTestId("invoice-csv").innerText()).trim()).toBe(csv);
    } finally {
      await till.page.context().close();
      await bridge.stop();
      printer.cleanup();
      await server.stop();
    }
  }, 120000);

  it("with the bridge stopped the sale still prints its number and QR; after a restart 'Reintentar' registers that same number", async () => {
    const server = await startServer({ staticDir: process.env.TPV_E2E_STATIC });
    const printer = await printToFile(server);
    let bridge = await startBridge({ origin: server.origin, waitSeconds: 1, holdSeconds: 10 });
    const till = await openTill(server);
    try {
      await configureFiscal(till.page, bridge);
      await bridge.stop();

      await cashSale(till.page, "Mesa 5");
      await poll(() => till.page.getByText("Ticket impreso", { exact: true }).count()).toBeGreaterThan(0);
      const text = decodeTicket(printer.read());
      expect(text).toContain(`Factura simplificada ${numberOf(1)}`);
      expect(decodeQrCodes(printer.read())).toEqual([
        `https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR?nif=${NIF}&numserie=${numberOf(1)}&fecha=${today()}&importe=2.50`,
      ]);
      await section(till.page, "aeatInvoices");
      await poll(() => rowState(till.page, numberOf(1))).toMatch(/^(error|pending)$/);

      bridge = await startBridge({ origin: server.origin, port: bridge.port, dataDir: bridge.dataDir, waitSeconds: 1, holdSeconds: 10 });
      // Opening the list tests the connection again.
      await section(till.page, "newOrder");
      await section(till.page, "aeatInvoices");
      await poll(() => till.page.getByTestId("aeat-offline").count()).toBe(0);
      await row(till.page, numberOf(1)).getByRole("button", { name: "Detalles" }).click();
      const retry = till.page.getByTestId("details-emit");
      await poll(() => retry.innerText()).toContain("Reintentar");
      await retry.click();
      await poll(() => rowState(till.page, numberOf(1)), 30000).toBe("accepted");

      await cashSale(till.page, "Mesa 6");
      await section(till.page, "aeatInvoices");
      await poll(() => invoiceNumbers(till.page)).toEqual([numberOf(1), numberOf(2)]);
      await poll(() => rowState(till.page, numberOf(2)), 30000).toBe("accepted");
    } finally {
      await till.page.context().close();
      await bridge.stop();
      printer.cleanup();
      await server.stop();
    }
  }, 180000);
});
