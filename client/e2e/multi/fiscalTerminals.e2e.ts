/**
 * Numbering and registration made by the store, with two terminals selling at
 * once on one `tpv-server --lan` while it is killed and started again: the
 * counter (http://127.0.0.1:PORT/) and a paired tablet (http://127.0.0.2:PORT/),
 * a real aeat-bridge with its simulated AEAT as the server's --aeat-bridge.
 * Every number of the series is used once, without gaps, and every record is
 * accepted by AEAT without a page asking for it; the tablet sells with the
 * counter's IVA rate and fiscal data without anyone configuring it.
 */
import { existsSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchBrowser } from "../browser";
import { serverBinaryExists } from "../server";
import { openPayment, orderLine, see, tableButton } from "../pos/posSession";
import { bridgeBinary, bridgeRecords, startBridge, type RunningBridge } from "../fiscal/fiscalHarness";
import { TEST_INSTALLATION } from "../server";
import { integrityCheck, sqliteRows, startLanServer, type LanServer } from "./lanServer";
import { goTo, openTerminal, tapWhenFree } from "./terminals";
import { poll } from "../harness/poll";

const ready = serverBinaryExists() && existsSync(bridgeBinary());
if (!ready) console.log("[e2e] tpv-server or aeat-bridge not built; skipping the two-terminal invoice suite.");

const NIF = TEST_INSTALLATION.businessHolder.taxNumber;
const year = new Date().getFullYear();
const numberOf = (n: number) => `VLM${year}-${String(n).padStart(6, "0")}`;

let server: LanServer;
let bridge: RunningBridge;
let browser: Browser;
let counter: { context: BrowserContext; page: Page };
let tablet: { context: BrowserContext; page: Page };

beforeAll(async () => {
  if (!ready) return;
  // The sender is a server talking to a server: the page origin the bridge allows does not matter here.
  bridge = await startBridge({ origin: "http://127.0.0.1", waitSeconds: 1, holdSeconds: 10 });
  server = await startLanServer({ aeatBridge: `127.0.0.1:${bridge.port}`, fiscalRetryMaxMs: 1000 });
  browser = await launchBrowser();
}, 60000);
afterAll(async () => {
  await browser?.close();
  await server?.stop();
  await bridge?.stop();
});

async function loginAs(page: Page, userId: number, pin: string) {
  await page.locator(`[data-testid="login-user"][data-user-id="${userId}"]`).click({ timeout: 30000 });
  await page.keyboard.type(pin);
  await page.locator('[data-section="newOrder"]:visible').first().click({ timeout: 15000 });
  await page.getByTestId("new-order").waitFor({ timeout: 15000 });
}

interface Charged {
  id: number;
  table_number: number;
  aeat_json: string | null;
}

const paidOrders = () => sqliteRows<Charged>(server, "SELECT id, table_number, aeat_json FROM orders WHERE status = 'paid' ORDER BY id");
const aeatOf = (row: Charged) => JSON.parse(row.aeat_json ?? "{}") as Record<string, any>;

/**
 * One card sale of a coffee at `table`, charged again until the store takes
 * it: while the server is away the charge is refused with "No se pudo cobrar"
 * and the order stays open, so the waiter simply tries again.
 */
/** Charges refused so far, over both terminals. */
let refusedSoFar = 0;
const serverAnswers = () =>
  fetch(`${server.counter}/api/server-info`).then(
    (r) => r.body?.cancel().then(() => r.ok) ?? r.ok,
    () => false,
  );

async function sell(page: Page, table: string): Promise<{ refusals: number }> {
  await tableButton(page, table).click();
  await tapWhenFree(page, "Café con leche");
  // One coffee a sale: the figures below count on it.
  await see(orderLine(page, "Café con leche").getByTestId("line-quantity")).toHaveText("1");
  let refusals = 0;
  for (let attempt = 0; attempt < 60; attempt++) {
    await openPayment(page);
    await page.getByRole("radio", { name: "Tarjeta" }).click();
    await page.getByRole("button", { name: "Confirmar Pago" }).click();
    await page.getByRole("button", { name: "No, gracias" }).click();
    const outcome = await poll(async () => {
      if ((await page.getByTestId("payment-modal").count()) === 0) return "charged";
      const question = await page.getByTestId("ticket-question").count();
      const confirm = page.getByTestId("payment-confirm-button");
      return question === 0 && (await confirm.isEnabled()) ? "refused" : "busy";
    }, 30000).not.toBe("busy");
    void outcome;
    if ((await page.getByTestId("payment-modal").count()) === 0) return { refusals };
    refusals++;
    refusedSoFar++;
    await page.getByTestId("payment-modal").getByRole("button", { name: "Cancelar" }).click();
    // A charge whose answer was lost with the server is found charged on the next try: the order left the till.
    if ((await page.getByTestId("pay-button").count()) === 0 || (await tableButton(page, table).getAttribute("data-state")) === "available") return { refusals };
    // The waiter tries again once the server answers again.
    await poll(() => serverAnswers(), 30000).toBe(true);
  }
  throw new Error(`the sale at ${table} was never charged`);
}

describe.skipIf(!ready)("two terminals selling while tpv-server restarts", () => {
  it("the tablet pairs and takes the counter's IVA rate and fiscal data without being configured", async () => {
    // The administrador sets the bar's IVA to 10 % once, for every terminal.
    const settings = await server.api.request<Record<string, any>>("GET", "/api/fiscal-settings");
    expect(settings.businessData).toMatchObject({ nif: NIF, nombreRazon: TEST_INSTALLATION.businessHolder.name });
    await server.api.request("PUT", "/api/fiscal-settings", { ...settings, taxRate: 10 });

    counter = await openTerminal(browser, server.counter);
    await loginAs(counter.page, 1, "1234");
    await goTo(counter.page, "settings");
    await counter.page.getByRole("tab", { name: "Dispositivos" }).click();
    const code = (await counter.page.getByTestId("pairing-code").innerText()).trim();
    expect(code).toMatch(/^\d{6}$/);

    tablet = await openTerminal(browser, server.tablet);
    await tablet.page.getByTestId("pairing-screen").waitFor({ timeout: 30000 });
    await tablet.page.getByTestId("pairing-code-input").fill(code);
    await tablet.page.getByTestId("pairing-name-input").fill("Tableta terraza");
    await tablet.page.getByTestId("pairing-submit").click();
    // Celia, a camarero, sells on the tablet.
    await loginAs(tablet.page, 2, "5678");
    await goTo(counter.page, "newOrder");

    // At a table the sales below leave alone: this order stays open.
    await tableButton(tablet.page, "Mesa 9").click();
    await tapWhenFree(tablet.page, "Café con leche");
    await see(tablet.page.getByTestId("order-tax")).toHaveAttribute("data-rate", "10");
    // Nothing fiscal is kept in the tablet's browser.
    expect(await tablet.page.evaluate(() => [localStorage.getItem("tpv-aeat-config"), localStorage.getItem("tpv-tax-rate")])).toEqual([null, null]);
  }, 120000);

  it("sales on both at once, with a SIGKILL and a restart among them: every number once, in sequence, and every record accepted by itself", async () => {
    const counterTables = ["Mesa 1", "Mesa 2", "Mesa 3", "Mesa 4"];
    const tabletTables = ["Mesa 5", "Mesa 6", "Mesa 7", "Mesa 8"];
    let refusals = 0;
    for (let round = 0; round < counterTables.length; round++) {
      const sales = [sell(counter.page, counterTables[round]!), sell(tablet.page, tabletTables[round]!)];
      if (round === 2) {
        // The server goes down while both terminals charge, and comes back on the same port and data.
        const refusedBefore = refusedSoFar;
        await server.crash();
        // Down until a charge has been refused for it, then back.
        await poll(() => refusedSoFar, 30000).toBeGreaterThan(refusedBefore);
        await server.restart();
      }
      for (const outcome of await Promise.all(sales)) refusals += outcome.refusals;
    }
    // The charges made while it was down were refused, never queued: the till kept them open.
    expect(refusals).toBeGreaterThan(0);
    expect(await counter.page.evaluate(() => localStorage.getItem("tpv-velmor-sync-queue"))).toBeNull();

    const rows = paidOrders();
    expect(rows).toHaveLength(8);
    const numbers = rows.map((r) => aeatOf(r).invoiceNumber as string).sort();
    expect(numbers).toEqual([1, 2, 3, 4, 5, 6, 7, 8].map(numberOf));

    // Nobody pressed anything: the store's sender takes each record to the bridge and AEAT accepts it.
    await poll(() => paidOrders().map((r) => aeatOf(r).invoiceStatus), 120000).toEqual(Array(8).fill("accepted"));
    await poll(() => sqliteRows<{ state: string }>(server, "SELECT state FROM fiscal_outbox ORDER BY id").map((r) => r.state), 30000).toEqual(Array(8).fill("done"));
    for (const number of numbers) {
      const [registro] = await bridgeRecords(bridge, number, NIF);
      expect([number, registro?.EstadoRegistro]).toEqual([number, "Correcto"]);
    }

    // The tablet's sales carry the counter's IVA rate and the bar's fiscal data.
    for (const row of rows.filter((r) => r.table_number >= 5)) {
      const aeat = aeatOf(row);
      expect(aeat).toMatchObject({ idEmisorFactura: NIF, taxBreakdown: [{ rate: 10, baseAmount: 2.27, taxAmount: 0.23 }] });
      expect(aeat.qrUrl).toContain(`nif=${NIF}&numserie=${aeat.invoiceNumber}`);
    }
    expect(integrityCheck(server)).toBe("ok");

    // Both histories show the states the sender wrote, without a reload.
    for (const page of [counter.page, tablet.page]) {
      await goTo(page, "orderHistory");
      await page.getByTestId("order-history").waitFor();
      const row = page.locator(`[data-testid="history-row"][data-order-id="${rows[0]!.id}"]`);
      await row.getByRole("button", { name: "Detalles" }).click();
      await poll(() => page.getByTestId("order-details").getByTestId("invoice-badge").getAttribute("data-state")).toBe("accepted");
      await page.keyboard.press("Escape");
    }
  }, 300000);
});
