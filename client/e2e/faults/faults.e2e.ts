/**
 * Faults said in words staff can act on, in a real browser through tpv-server
 * and the real thermal-printer-cli: a printer at a loopback port where nothing
 * listens, a printer device that does not exist, and the fiscal bridge not
 * running. The settings' tests and the sale's one toast show the tool's own
 * Spanish reason, not a generic "Error".
 */
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { serverBinaryPath } from "../server";
import { useServerAndBrowser } from "../liveSuite";
import { productTile, tableButton } from "../pos/posSession";
import { poll } from "../harness/poll";
import { openPage } from "../harness/page";
import { watchRequests } from "../harness/requests";
import { loginWithKeypad } from "../shell/shellSession";

const toolBuilt = existsSync(join(dirname(serverBinaryPath()), "thermal-printer-cli"));
if (!toolBuilt) console.log("[e2e] thermal-printer-cli is not built beside tpv-server; skipping the faults suite.");

/** A loopback port nothing listens on: taken from the system, then let go. */
function closedPort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address() as { port: number };
      probe.close(() => resolve(port));
    });
  });
}

const printerPort = await closedPort();
const bridgePort = await closedPort();
// The printer tool may use the closed port (tpv-server allows 9100-9109 and this one); no bridge runs at bridgePort.
const live = useServerAndBrowser({ printerPort, aeatBridge: `127.0.0.1:${bridgePort}` });
const MISSING_DEVICE = "/dev/usb/lp97";

beforeAll(() => {
  expect(existsSync(MISSING_DEVICE)).toBe(false);
});

function storedPrinterInterface(): string | undefined {
  const file = join(live.server.dataDir, "printerSettings.json");
  return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as { interface?: string }).interface : undefined;
}

async function openSettings(page: Page, tab: string): Promise<void> {
  await page.locator('[data-section="settings"]:visible').first().click();
  await page.getByRole("tab", { name: tab }).click();
}

async function choosePrinter(page: Page, address: string): Promise<void> {
  await page.getByTestId("printer-interface").fill(address);
  await page.getByTestId("printer-interface").press("Tab");
  await poll(() => storedPrinterInterface()).toBe(address);
}

/**
 * Runs one of the printer form's tests and answers what its dialog reads once
 * the tool's run through tpv-server is answered (the dialog keeps the last
 * reading until then).
 */
async function runTest(page: Page, button: string, status: string, waiting: string): Promise<string> {
  const calls = watchRequests(page, "/api/printer/print-sequence");
  await page.getByTestId(button).click();
  await poll(() => calls.started === 1 && calls.answered === 1, 30000).toBe(true);
  const reading = page.getByTestId(status);
  await poll(async () => (await reading.count()) > 0 && (await reading.innerText()) !== waiting).toBe(true);
  const text = await reading.innerText();
  await page.keyboard.press("Escape");
  await poll(() => reading.count()).toBe(0);
  return text;
}

const toastTexts = (page: Page) => page.getByTestId("toast").allInnerTexts();

describe.skipIf(!toolBuilt)("faults said in Spanish", () => {
  it("the printer tests say why: connection refused at the closed port, the device that is not there", async () => {
    const { context, page } = await openPage(live.browser, live.server.origin, { storageMode: "http" });
    try {
      await loginWithKeypad(page, "Ramiro", "1234");
      await openSettings(page, "Impresión");

      const refused = `No hay conexión con la impresora en 127.0.0.1:${printerPort} (conexión rechazada)`;
      await choosePrinter(page, `tcp://127.0.0.1:${printerPort}`);
      expect(await runTest(page, "printer-test-connection", "connection-status", "Probando conexión...")).toBe(`Error de conexión: ${refused}`);
      await poll(async () => (await toastTexts(page)).some((t) => t.includes("Error de conexión") && t.includes(refused))).toBe(true);
      expect(await runTest(page, "printer-test-print", "print-status", "Intentando imprimir...")).toBe(`Error al imprimir ticket: ${refused}`);

      const missing = `No se encuentra el dispositivo ${MISSING_DEVICE}`;
      await choosePrinter(page, MISSING_DEVICE);
      expect(await runTest(page, "printer-test-connection", "connection-status", "Probando conexión...")).toBe(`Error de conexión: ${missing}`);
      expect(await runTest(page, "printer-test-print", "print-status", "Intentando imprimir...")).toBe(`Error al imprimir ticket: ${missing}`);
      await poll(async () => (await toastTexts(page)).some((t) => t.includes("Error al imprimir ticket") && t.includes(missing))).toBe(true);
      // Nowhere a bare "Error" without its reason.
      expect((await toastTexts(page)).filter((t) => /^Error[^\n]*$/.test(t.trim()))).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it("a cash sale whose ticket and drawer fail says so once, with the reason, in the sale's one toast", async () => {
    const { context, page } = await openPage(live.browser, live.server.origin, { storageMode: "http" });
    try {
      await loginWithKeypad(page, "Ramiro", "1234");
      await openSettings(page, "Impresión");
      await choosePrinter(page, MISSING_DEVICE);
      await page.getByRole("tab", { name: "Punto de Venta" }).click();
      const drawerSwitch = page.getByTestId("auto-drawer-switch");
      if ((await drawerSwitch.getAttribute("data-checked")) === null) await drawerSwitch.getByText("Abrir Caja Automáticamente").click();
      await poll(() => page.evaluate(() => localStorage.getItem("tpv-auto-open-cash-drawer"))).toBe("true");

      await page.locator('[data-section="newOrder"]:visible').first().click();
      await page.getByTestId("new-order").waitFor({ timeout: 15000 });
      await tableButton(page, "Mesa 4").click();
      await poll(() => tableButton(page, "Mesa 4").getAttribute("data-state")).toBe("selected-empty");
      await page.getByRole("tab", { name: "Cafés" }).or(page.getByTestId("category-entry").filter({ hasText: "Cafés" })).first().click();
      await productTile(page, "Café con leche").click();
      await poll(() => page.getByTestId("order-line").count()).toBe(1);
      const before = (await toastTexts(page)).length;
      await page.getByTestId("pay-button").click();
      await page.getByTestId("payment-confirm").getByRole("button", { name: "Efectivo", exact: true }).click();
      await page.getByTestId("payment-modal").waitFor();
      await page.getByTestId("key-5").click();
      await page.getByRole("button", { name: "Confirmar Pago" }).click();
      await page.getByRole("button", { name: "Sí, imprimir" }).click();

      const missing = `No se encuentra el dispositivo ${MISSING_DEVICE}`;
      const sale = page.getByTestId("toast").filter({ hasText: "Venta cobrada" });
      await poll(() => sale.count(), 30000).toBe(1);
      const text = await sale.innerText();
      expect(text).toContain(`Error al imprimir ticket: ${missing}.`);
      // The drawer failed on the same printer: said, without repeating the reason.
      expect(text).toContain("Error al abrir caja.");
      expect(text.split(missing)).toHaveLength(2);
      // No second toast for the same sale.
      const after = await toastTexts(page);
      expect(after.slice(before).filter((t) => !t.includes("Venta cobrada"))).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it("the fiscal connection test with the bridge stopped names the bridge's address", async () => {
    const { context, page } = await openPage(live.browser, live.server.origin, { storageMode: "http" });
    try {
      await loginWithKeypad(page, "Ramiro", "1234");
      await openSettings(page, "VERI*FACTU");
      await page.getByRole("button", { name: "Verificar conexión con servidor AEAT" }).click();
      const expected = `No se puede contactar con el puente fiscal en 127.0.0.1:${bridgePort} (no está en marcha o rechaza la conexión)`;
      await poll(() => page.getByTestId("aeat-connection-result").count(), 20000).toBe(1);
      expect(await page.getByTestId("aeat-connection-result").innerText()).toBe(expected);
      await poll(async () => (await toastTexts(page)).some((t) => t.includes("Conexión fallida") && t.includes(expected))).toBe(true);
    } finally {
      await context.close();
    }
  });
});
