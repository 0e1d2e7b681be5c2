/**
 * Ticket printing from the web client in a real browser, through tpv-server
 * and the real thermal-printer-cli, to fake printers: a file in the server's
 * printer folder for the tickets, and a network printer on the one extra
 * port the server is started to allow. Printer options (kept across a
 * restart), both connection test outcomes, a sale printed after payment, and
 * the manual cash drawer.
 */
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchBrowser } from "../browser";
import { serverBinaryPath, startServer, type RunningServer } from "../server";
import { containsBytes, decodeTicket, startFakePrinter, startFilePrinter, type FakePrinter, type NetworkPrinter } from "./fakePrinter";
import { logIn, openPage } from "../harness/page";
import { poll } from "../harness/poll";

// tpv-server runs the printer tool from its own folder; a build without it has nothing to test here.
const toolBuilt = existsSync(join(dirname(serverBinaryPath()), "thermal-printer-cli"));
if (!toolBuilt) console.log("[e2e] thermal-printer-cli is not built beside tpv-server; skipping the printing suite.");

let server: RunningServer;
let browser: Browser;
let printer: FakePrinter;
let networkPrinter: NetworkPrinter;

const CUT = [0x1b, 0x64, 0x04, 0x1d, 0x56, 0x01]; // ESC d 4, GS V 1
const DRAWER_PULSE = [0x1b, 0x70, 0x00, 0x19, 0xfa]; // ESC p 0 25 250

beforeAll(async () => {
  if (!toolBuilt) return;
  networkPrinter = await startFakePrinter();
  server = await startServer({ staticDir: process.env.TPV_E2E_STATIC, printerPort: networkPrinter.port });
  printer = await startFilePrinter(server.printerDir);
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await printer?.close();
  await networkPrinter?.close();
  await server?.stop();
});

/** A fresh browser profile, logged in as user 1, on the given section. */
async function loggedIn(section: "settings" | "newOrder"): Promise<Page> {
  const { page } = await openPage(browser, server.origin, { presetServer: false });
  await logIn(page);
  await page.locator(`[data-section="${section}"]:visible`).first().click({ timeout: 15000 });
  return page;
}

async function openPrintingSettings(page: Page) {
  await page.getByRole("tab", { name: "Impresión" }).click();
  await page.getByTestId("printer-options-form").waitFor();
}

function storedSettings(): Record<string, unknown> | null {
  const file = join(server.dataDir, "printerSettings.json");
  return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>) : null;
}

async function setInterface(page: Page, address: string) {
  await page.getByTestId("printer-interface").fill(address);
  await poll(() => storedSettings()?.interface).toBe(address);
}

async function runConnectionTest(page: Page): Promise<string> {
  await page.getByRole("button", { name: "Probar Conexión" }).click();
  const dialog = page.getByRole("dialog", { name: "Estado de la Conexión" });
  await dialog.waitFor();
  return dialog.getByTestId("connection-status").innerText();
}

/** Escape, then wait until the dialog is gone: while it closes, its focus trap would take the typing. */
async function closeConnectionDialog(page: Page) {
  await page.keyboard.press("Escape");
  await page.getByRole("dialog", { name: "Estado de la Conexión" }).waitFor({ state: "hidden" });
}

describe.skipIf(!toolBuilt)("printing through tpv-server to a file printer and a network printer", () => {
  it("stores the printer options, tests the connection both ways and keeps them across a restart", async () => {
    const page = await loggedIn("settings");
    try {
      await openPrintingSettings(page);
      await page.getByTestId("printer-character-set-trigger").click();
      await page.getByRole("option", { name: "PC858_EURO" }).click();
      await poll(() => storedSettings()?.characterSet).toBe("PC858_EURO");

      // The network printer answers its status request; once it is switched off the same address fails.
      const status = page.getByTestId("connection-status");
      await setInterface(page, networkPrinter.interface);
      await runConnectionTest(page);
      await poll(() => status.innerText()).toBe("Conexión exitosa");
      await closeConnectionDialog(page);
      await networkPrinter.close();
      await runConnectionTest(page);
      // The verdict carries the tool's reason.
      const closedAt = networkPrinter.interface.slice("tcp://".length);
      await poll(() => status.innerText()).toBe(`Error de conexión: No hay conexión con la impresora en ${closedAt} (conexión rechazada)`);
      await closeConnectionDialog(page);

      // An address the server's printer rule does not allow (a port that is no printer's) is never stored.
      const refused = page.waitForResponse((r) => r.url().endsWith("/api/invoke/write_json_config"));
      await page.getByTestId("printer-interface").fill("tcp://127.0.0.1:8080");
      expect((await refused).ok()).toBe(false);
      expect(storedSettings()?.interface).toBe(networkPrinter.interface);

      // A file in a folder that does not exist cannot be opened; the printer's own file can.
      await setInterface(page, `file:${join(server.printerDir, "no-existe", "ticket.bin")}`);
      await runConnectionTest(page);
      await poll(() => status.innerText()).toBe(`Error de conexión: No se puede crear el archivo ${join(server.printerDir, "no-existe", "ticket.bin")} (la carpeta no existe)`);
      await closeConnectionDialog(page);
      await setInterface(page, printer.interface);
      await runConnectionTest(page);
      await poll(() => status.innerText()).toBe("Conexión exitosa");
      await closeConnectionDialog(page);
    } finally {
      await page.context().close();
    }

    // A new page (a restart of the client) reads the options back from the server.
    const again = await loggedIn("settings");
    try {
      await openPrintingSettings(again);
      await poll(() => again.getByTestId("printer-interface").inputValue()).toBe(printer.interface);
      await poll(() => again.getByTestId("printer-character-set-trigger").innerText()).toContain("PC858_EURO");
    } finally {
      await again.context().close();
    }
  });

  it("prints the ticket of a cash sale answered 'Sí, imprimir', ending with a cut", async () => {
    expect(storedSettings()?.interface).toBe(printer.interface);
    printer.clear();
    const page = await loggedIn("newOrder");
    try {
      await page.getByTestId("new-order").waitFor({ timeout: 15000 });
      await page.getByTestId("table-entry").filter({ hasText: /^\s*Mesa 4\s*\d*\s*$/ }).click();
      await page.locator('[data-testid="product-card"][aria-label="Café con leche"]').click();
      await page.locator('[data-testid="product-card"][aria-label="Café solo"]').click();
      await page.getByTestId("pay-button").click();
      await page.getByTestId("payment-confirm").getByRole("button", { name: "Efectivo", exact: true }).click();
      await page.getByTestId("payment-modal").waitFor();
      await page.getByTestId("key-2").click();
      await page.getByTestId("key-0").click();
      await page.getByRole("button", { name: "Confirmar Pago" }).click();
      await page.getByRole("button", { name: "Sí, imprimir" }).click();
      await poll(() => page.getByTestId("toast").filter({ hasText: "Ticket impreso." }).count()).toBeGreaterThan(0);
      // The pipe's bytes reach this process a moment after the tool ends.
      await poll(() => [...printer.received().subarray(-CUT.length)]).toEqual(CUT);

      const bytes = printer.received();
      const text = decodeTicket(bytes);
      for (const line of ["Café con leche x1 - 2,50 €", "Café solo x1 - 1,50 €", "Total: 4,00 €", "Total pagado: 20,00 €", "Cambio: 16,00 €"]) {
        expect(text).toContain(line);
      }
      expect(text).toMatch(/Mesa: 4/);
      expect([...bytes.subarray(bytes.length - CUT.length)]).toEqual(CUT);
      expect(containsBytes(bytes, DRAWER_PULSE)).toBe(false);
    } finally {
      await page.context().close();
    }
  });

  it("sends the drawer pulse for 'Abrir Caja Manualmente'", async () => {
    printer.clear();
    const page = await loggedIn("settings");
    try {
      await page.getByRole("tab", { name: "Punto de Venta" }).click();
      await page.getByRole("button", { name: "Abrir Caja Manualmente" }).click();
      await poll(() => page.getByText("Caja abierta", { exact: true }).count()).toBeGreaterThan(0);
      await poll(() => containsBytes(printer.received(), DRAWER_PULSE)).toBe(true);
    } finally {
      await page.context().close();
    }
  });
});
