/**
 * Two terminals on one `tpv-server --lan`: the counter (context A, page at
 * http://127.0.0.1:PORT/) and a tablet (context B, page at
 * http://127.0.0.2:PORT/). The tablet pairs with the code the counter shows,
 * both take "Mesa 4" at the same moment, a sale on one shows in the other's
 * history, a charge while the server is killed is refused (nothing queued)
 * and made again once it is back, the administrador changes the
 * role of the tablet's waiter (ending her session there), and the tablet is
 * revoked. Each test opens its own terminals; a tablet it needs paired is
 * paired through the API, so any test runs alone.
 */
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchBrowser } from "../browser";
import { serverBinaryExists } from "../server";
import { enterNewOrder, openPayment, orderLine, productTile, see, tableButton, typeOnPaymentKeypad } from "../pos/posSession";
import { addStaffMember, send, signIn, type NewMember, type PublicUser } from "../serverApi";
import { logout } from "../settings/settingsSession";
import { integrityCheck, sqliteRows, startLanServer, type LanServer } from "./lanServer";
import { openPage } from "../harness/page";
import { goTo, openTerminal, tapWhenFree } from "./terminals";
import { poll } from "../harness/poll";

const ready = serverBinaryExists();
const TABLET_NAME = "Tableta terraza";
/** The terrace's waiter, made by the administrador through the API. */
const NEREA: NewMember = { id: 8, name: "Nerea", role: "camarero", pin: "2468" };

let server: LanServer;
let browser: Browser;

interface Terminal {
  context: BrowserContext;
  page: Page;
}

beforeAll(async () => {
  if (!ready) return;
  server = await startLanServer();
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

/** The counter's page, logged in as the administrador, on "Nueva Comanda". */
async function openCounter(): Promise<Terminal> {
  const counter = await openTerminal(browser, server.counter);
  await enterNewOrder(counter.page);
  return counter;
}

/** A device paired through the API with a code the counter's administrador asked for: its token. */
async function pairDevice(name: string): Promise<string> {
  const { code } = await server.api.request<{ code: string }>("POST", "/api/devices/pairing-code", {});
  const paired = await send<{ token?: string }>(server.tablet, "POST", "/api/devices/pair", { code, name });
  expect(paired.status).toBe(200);
  return paired.body.token!;
}

/** A tablet paired as `name` (its page holds the token as after pairing), logged in as the administrador on "Nueva Comanda". */
async function openPairedTablet(name: string): Promise<Terminal & { token: string }> {
  const token = await pairDevice(name);
  const { context, page } = await openPage(browser, server.tablet, {
    presetServer: false,
    // Only on the first load of the tab: a token the page drops later (a revocation) stays dropped on a reload.
    beforeLoad: async (tab) => {
      await tab.addInitScript((t) => {
        if (!sessionStorage.getItem("e2e-paired")) {
          sessionStorage.setItem("e2e-paired", "1");
          localStorage.setItem("tpv-device-token", t);
        }
      }, token);
    },
  });
  await enterNewOrder(page);
  return { context, page, token };
}

async function closeAll(...terminals: (Terminal | undefined)[]) {
  for (const terminal of terminals) await terminal?.context.close();
}

async function openDevices(page: Page) {
  await goTo(page, "settings");
  await page.getByRole("tab", { name: "Dispositivos" }).click();
  await page.getByTestId("devices-section").waitFor();
}

interface StoredLine {
  order_id: number;
  name: string;
  quantity: number;
}

function openOrdersOfTable(table: number) {
  return sqliteRows<{ id: number; status: string; version: number }>(server, `SELECT id, status, version FROM orders WHERE table_number = ${table} AND status = 'inProgress'`);
}

function linesOf(orderId: number): Record<string, number> {
  const lines = sqliteRows<StoredLine>(server, `SELECT order_id, name, quantity FROM order_items WHERE order_id = ${orderId} ORDER BY name`);
  return Object.fromEntries(lines.map((l) => [l.name, l.quantity]));
}

describe.skipIf(!ready)("the counter and a tablet on one tpv-server --lan", () => {
  it("a tablet without a token reads nothing and gets the pairing screen", async () => {
    for (const path of ["/api/orders", "/api/products", "/api/users", "/api/devices", "/api/events", "/api/aeat/health"]) {
      const response = await fetch(`${server.tablet}${path}`);
      const body = (await response.json()) as { code?: string };
      expect([path, response.status, body.code]).toEqual([path, 401, "DEVICE_NOT_PAIRED"]);
      expect(JSON.stringify(body)).not.toContain("Café");
    }
    const bogus = await fetch(`${server.tablet}/api/orders`, { headers: { Authorization: "Bearer 0000" } });
    expect(bogus.status).toBe(401);
    // A staff session is no way in for a device that is not paired: the device rule comes first.
    const withSession = await send<{ code?: string }>(server.tablet, "GET", "/api/orders", undefined, server.api.headers);
    expect([withSession.status, withSession.body.code]).toEqual([401, "DEVICE_NOT_PAIRED"]);

    const tablet = await openTerminal(browser, server.tablet);
    try {
      await tablet.page.getByTestId("pairing-screen").waitFor({ timeout: 30000 });
      await see(tablet.page.getByTestId("pairing-reason")).toContainText("todavía no está emparejado");
    } finally {
      await closeAll(tablet);
    }
  });

  it("pairs with the code the counter shows, and the counter lists it", async () => {
    const tablet = await openTerminal(browser, server.tablet);
    await tablet.page.getByTestId("pairing-screen").waitFor({ timeout: 30000 });
    const counter = await openCounter();
    try {
      await openDevices(counter.page);
      await see(counter.page.getByTestId("devices-empty")).toBeVisible();
      const code = (await counter.page.getByTestId("pairing-code").innerText()).trim();
      expect(code).toMatch(/^\d{6}$/);
      await see(counter.page.getByTestId("pairing-code-left")).toContainText("Válido durante 4:5");

      // A wrong code is refused with the server's words.
      const wrong = code === "000000" ? "111111" : "000000";
      await tablet.page.getByTestId("pairing-code-input").fill(wrong);
      await tablet.page.getByTestId("pairing-name-input").fill(TABLET_NAME);
      await tablet.page.getByTestId("pairing-submit").click();
      await see(tablet.page.getByTestId("pairing-error")).toContainText("Código de emparejamiento incorrecto o caducado");

      await tablet.page.getByTestId("pairing-code-input").fill(code);
      await tablet.page.getByTestId("pairing-submit").click();
      // Paired: the page starts again and shows the login.
      await enterNewOrder(tablet.page);
      const tabletToken = (await tablet.page.evaluate(() => localStorage.getItem("tpv-device-token"))) ?? "";
      expect(tabletToken).toMatch(/^[A-Za-z0-9_-]{20,}$/);

      const row = counter.page.getByTestId("device-row").filter({ hasText: TABLET_NAME });
      await see(row).toHaveCount(1);
      await see(row.getByTestId("device-last-seen")).toContainText("Último contacto: hace un momento");
      // The code was used: it is no longer shown.
      await see(counter.page.getByTestId("pairing-code")).toHaveCount(0);

      // The server keeps only a hash of the token.
      const file = readFileSync(join(server.dataDir, "devices.json"), "utf8");
      expect(file).toContain(TABLET_NAME);
      expect(file).not.toContain(tabletToken);

      // Its token alone reads nothing: a member of staff must log in on it too. With both it reads the
      // store; the events stream takes them as ?token= and ?session=.
      const device = { Authorization: `Bearer ${tabletToken}` };
      const tokenOnly = await send<{ code?: string }>(server.tablet, "GET", "/api/orders", undefined, device);
      expect([tokenOnly.status, tokenOnly.body.code]).toEqual([401, "SESSION_REQUIRED"]);
      const tabletStaff = await signIn(server.tablet, 1, "1234", device);
      const orders = await tabletStaff.send("GET", "/api/orders");
      expect(orders.status).toBe(200);
      for (const [query, status] of [
        [`token=${encodeURIComponent(tabletToken)}`, 401],
        [`token=${encodeURIComponent(tabletToken)}&session=${encodeURIComponent(tabletStaff.session)}`, 200],
      ] as const) {
        const controller = new AbortController();
        const events = await fetch(`${server.tablet}/api/events?${query}`, { signal: controller.signal });
        expect([query, events.status]).toEqual([query, status]);
        if (status === 200) expect(events.headers.get("content-type")).toBe("text/event-stream");
        controller.abort();
      }
    } finally {
      await closeAll(counter, tablet);
    }
  });

  it("both take Mesa 4 at the same moment for 20 rounds, and SQLite holds every line", async () => {
    const counter = await openCounter();
    const tablet = await openPairedTablet("Tableta Mesa 4");
    try {
      await tableButton(counter.page, "Mesa 4").click();
      await productTile(counter.page, "Café bombón").click();
      // The tablet sees the counter's order live and joins it.
      await see(tableButton(tablet.page, "Mesa 4").getByTestId("table-badge")).toHaveText("1");
      await tableButton(tablet.page, "Mesa 4").click();
      await see(orderLine(tablet.page, "Café bombón")).toHaveCount(1);

      const products = ["Café solo", "Café con leche"];
      const expected: Record<string, number> = { "Café bombón": 1, "Café solo": 0, "Café con leche": 0 };
      for (let round = 0; round < 20; round++) {
        const name = products[round % 2]!;
        await Promise.all([tapWhenFree(counter.page, name), tapWhenFree(tablet.page, name)]);
        expected[name]! += 2;
      }

      const [open] = openOrdersOfTable(4);
      expect(openOrdersOfTable(4)).toHaveLength(1);
      await poll(() => linesOf(open!.id), 20000).toEqual(expected);
      // Both screens end with the same lines as the store.
      for (const page of [counter.page, tablet.page]) {
        for (const [name, quantity] of Object.entries(expected)) {
          await see(orderLine(page, name).getByTestId("line-quantity")).toHaveText(String(quantity));
        }
      }
      // One order for the table, in the store and on both screens.
      expect(openOrdersOfTable(4)).toHaveLength(1);
      // The table's badge counts its lines.
      await see(tableButton(tablet.page, "Mesa 4").getByTestId("table-badge")).toHaveText("3");
    } finally {
      await closeAll(counter, tablet);
    }
    // Forty taps, each waiting out its tile's 600 ms tap window: longer than the usual limit on a busy machine.
  }, 120_000);

  it("a sale charged on the counter shows in the tablet's history within a second, without a reload", async () => {
    const counter = await openCounter();
    const tablet = await openPairedTablet("Tableta historial");
    // An order of its own at Mesa 5, taken at the counter.
    await tableButton(counter.page, "Mesa 5").click();
    await productTile(counter.page, "Café solo").click();
    await poll(() => openOrdersOfTable(5).length).toBe(1);
    try {
      const [open] = openOrdersOfTable(5);
      await goTo(tablet.page, "orderHistory");
      await tablet.page.getByTestId("order-history").waitFor();
      const row = tablet.page.locator(`[data-testid="history-row"][data-order-id="${open!.id}"]`);
      expect(await row.locator('[data-testid="row-status"]', { hasText: "Pagado" }).count()).toBe(0);
      // Each page notes when it sees its sign: the counter its success toast, the tablet the row.
      await tablet.page.evaluate((id) => {
        const w = window as unknown as { seenAt?: number };
        const look = () => {
          const status = document.querySelector(`[data-testid="history-row"][data-order-id="${id}"] [data-testid="row-status"]`);
          if (!w.seenAt && status?.textContent?.includes("Pagado")) w.seenAt = Date.now();
        };
        new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
      }, open!.id);
      await counter.page.evaluate(() => {
        const w = window as unknown as { seenAt?: number };
        new MutationObserver(() => {
          if (!w.seenAt && document.body.innerText.includes("Venta cobrada")) w.seenAt = Date.now();
        }).observe(document.body, { childList: true, subtree: true, characterData: true });
      });

      await openPayment(counter.page);
      await typeOnPaymentKeypad(counter.page, "100");
      await counter.page.getByRole("button", { name: "Confirmar Pago" }).click();
      await counter.page.getByRole("button", { name: "No, gracias" }).click();

      const seenAt = (page: Page) => page.evaluate(() => (window as unknown as { seenAt?: number }).seenAt ?? null);
      await poll(() => seenAt(counter.page)).not.toBeNull();
      await poll(() => seenAt(tablet.page)).not.toBeNull();
      const delay = (await seenAt(tablet.page))! - (await seenAt(counter.page))!;
      expect(delay).toBeLessThan(1000);
      await see(row.getByTestId("row-status")).toContainText("Pagado");
      expect(sqliteRows(server, `SELECT status FROM orders WHERE id = ${open!.id}`)).toEqual([{ status: "paid" }]);
    } finally {
      await closeAll(counter, tablet);
    }
  });

  it("a product added at the counter shows on the tablet without a reload", async () => {
    const tablet = await openPairedTablet("Tableta catálogo");
    try {
      // Products show for an open order; the catalogue's own category, not the user's pinned products.
      await tableButton(tablet.page, "Mesa 7").click();
      await tablet.page.getByRole("tab", { name: "Cafés" }).or(tablet.page.getByTestId("category-entry").filter({ hasText: "Cafés" })).first().click();
      await see(productTile(tablet.page, "Café bombón")).toHaveCount(1);
      expect(await productTile(tablet.page, "Carajillo de la casa").count()).toBe(0);
      await tablet.page.evaluate(() => {
        const w = window as unknown as { tileAt?: number };
        new MutationObserver(() => {
          if (!w.tileAt && document.querySelector('[data-testid="product-card"][aria-label="Carajillo de la casa"]')) w.tileAt = Date.now();
        }).observe(document.body, { childList: true, subtree: true });
      });
      const response = await server.api.send("POST", "/api/products", { id: 9001, name: "Carajillo de la casa", price: 2.2, category: "Cafés", brand: "El Velmor" });
      const storedAt = Date.now();
      expect(response.status).toBe(200);
      await poll(() => tablet.page.evaluate(() => (window as unknown as { tileAt?: number }).tileAt ?? null)).not.toBeNull();
      const shownAt = (await tablet.page.evaluate(() => (window as unknown as { tileAt?: number }).tileAt))!;
      expect(shownAt - storedAt).toBeLessThan(1000);
    } finally {
      await closeAll(tablet);
    }
  });

  it("a charge while the server is killed is refused and the order stays open; once it is back the same charge is stored once, numbered, store intact", async () => {
    const tablet = await openPairedTablet("Tableta sin servidor");
    // The store numbers sales in sequence: this one takes the next number.
    const numbered = sqliteRows(server, "SELECT id FROM orders WHERE json_extract(aeat_json, '$.invoiceNumber') IS NOT NULL").length;
    try {
      await tableButton(tablet.page, "Mesa 6").click();
      await productTile(tablet.page, "Café con leche").click();
      await poll(() => openOrdersOfTable(6).length).toBe(1);
      const [open] = openOrdersOfTable(6);
      await poll(() => linesOf(open!.id)).toEqual({ "Café con leche": 1 });

      await server.crash();
      await openPayment(tablet.page);
      await typeOnPaymentKeypad(tablet.page, "5");
      await tablet.page.getByRole("button", { name: "Confirmar Pago" }).click();
      await tablet.page.getByRole("button", { name: "No, gracias" }).click();
      // Not charged, not queued: the waiter is told, the dialog and the order stay.
      await see(tablet.page.getByText("No se pudo cobrar", { exact: true })).toBeVisible();
      await see(tablet.page.getByTestId("toast").filter({ hasText: "el servidor no está disponible" })).toHaveCount(1);
      await see(tablet.page.getByTestId("payment-modal")).toHaveCount(1);
      expect(await tablet.page.evaluate(() => localStorage.getItem("tpv-velmor-sync-queue"))).toBeNull();

      await server.restart();
      await tablet.page.getByRole("button", { name: "Confirmar Pago" }).click();
      await tablet.page.getByRole("button", { name: "No, gracias" }).click();
      await see(tablet.page.getByTestId("toast").filter({ hasText: "Venta cobrada" })).toContainText(`Mesa 6: 2,50\u00a0€ en efectivo, cambio 2,50\u00a0€.`);
      await see(tablet.page.getByTestId("payment-modal")).toHaveCount(0);
      const rows = sqliteRows<{ id: number; status: string; total_paid: number; change: number; aeat_json: string }>(
        server,
        "SELECT id, status, total_paid, change, aeat_json FROM orders WHERE table_number = 6",
      );
      expect(rows.map(({ aeat_json: _aeat, ...row }) => row)).toEqual([{ id: open!.id, status: "paid", total_paid: 5, change: 2.5 }]);
      // The store numbered it in the same write, next after the sales before it.
      expect(JSON.parse(rows[0]!.aeat_json).invoiceNumber).toMatch(new RegExp(`^VLM\\d{4}-${String(numbered + 1).padStart(6, "0")}$`));
      expect(linesOf(open!.id)).toEqual({ "Café con leche": 1 });
      expect(integrityCheck(server)).toBe("ok");
    } finally {
      await closeAll(tablet);
    }
  });

  it("the tablet reaches the fiscal bridge through the server's /api/aeat, with its token and session", async () => {
    const tablet = await openPairedTablet("Tableta VERI*FACTU");
    const tabletToken = tablet.token;
    try {
      await goTo(tablet.page, "settings");
      await tablet.page.getByRole("tab", { name: "VERI*FACTU" }).click();
      // No bridge address in the store: the page reaches the server's bridge through its own origin.
      await poll(() => tablet.page.getByTestId("aeat-url").inputValue()).toBe("");
      // The connection check carries the token and the session: the server forwards it (no bridge runs here: 502), it does not refuse it (401).
      const bridgeAnswer = tablet.page.waitForResponse((r) => r.url().startsWith(`${server.tablet}/api/aeat/`));
      await tablet.page.getByRole("button", { name: "Verificar conexión con servidor AEAT" }).click();
      const answer = await bridgeAnswer;
      expect(answer.status()).toBe(502);
      const sent = await answer.request().allHeaders();
      expect([sent.authorization, typeof sent["x-tpv-session"]]).toEqual([`Bearer ${tabletToken}`, "string"]);
      expect(await tablet.page.getByTestId("pairing-screen").count()).toBe(0);
      expect(await tablet.page.getByTestId("main-layout").count()).toBe(1);
      // The page's fetch adds the token by itself; without a session the server refuses before forwarding.
      const tokenOnly = await tablet.page.evaluate(async () => {
        const response = await fetch("/api/aeat/health");
        return [response.status, ((await response.json()) as { code?: string }).code];
      });
      expect(tokenOnly).toEqual([401, "SESSION_REQUIRED"]);
      const unsigned = await fetch(`${server.tablet}/api/aeat/health`);
      expect(unsigned.status).toBe(401);
    } finally {
      await closeAll(tablet);
    }
  });

  it("a tablet whose user the administrador gives another role at the counter is back at its login screen, still paired", async () => {
    const counter = await openCounter();
    const tablet = await openPairedTablet("Tableta Nerea");
    const tabletToken = tablet.token;
    try {
      await addStaffMember(server.api, server.counter, NEREA);
      await logout(tablet.page);
      await tablet.page.locator(`[data-testid="login-user"][data-user-id="${NEREA.id}"]`).click();
      await tablet.page.keyboard.type(NEREA.pin);
      await tablet.page.getByTestId("main-layout").waitFor({ timeout: 15000 });
      await goTo(tablet.page, "newOrder");
      await tablet.page.getByTestId("new-order").waitFor();

      await goTo(counter.page, "settings");
      await counter.page.getByRole("tab", { name: "Usuarios" }).click();
      await counter.page.locator(`[data-testid="user-row"][data-user-id="${NEREA.id}"]`).getByTestId("user-role").selectOption("encargado");
      await poll(async () => (await server.api.request<PublicUser[]>("GET", "/api/users")).find((u) => u.id === NEREA.id)?.role).toBe("encargado");

      // Her session there ended with the change: the tablet's next request is refused and it asks for a login, nothing stored.
      await tableButton(tablet.page, "Mesa 8").click();
      await see(tablet.page.getByText("Selecciona tu usuario")).toBeVisible();
      expect(await tablet.page.getByTestId("main-layout").count()).toBe(0);
      expect(await tablet.page.getByTestId("pairing-screen").count()).toBe(0);
      expect(await tablet.page.evaluate(() => localStorage.getItem("tpv-device-token"))).toBe(tabletToken);
      expect(sqliteRows(server, "SELECT id FROM orders WHERE table_number = 8")).toEqual([]);

      // She logs in again with the same PIN, now with an encargado's screens.
      await tablet.page.locator(`[data-testid="login-user"][data-user-id="${NEREA.id}"]`).click();
      await tablet.page.keyboard.type(NEREA.pin);
      await tablet.page.getByTestId("main-layout").waitFor({ timeout: 15000 });
      await goTo(tablet.page, "settings");
      await see(tablet.page.getByRole("tab", { name: "Auditoría" })).toBeVisible();
    } finally {
      await closeAll(counter, tablet);
    }
  });

  it("a revoked tablet is refused at its next request and goes back to pairing", async () => {
    const counter = await openCounter();
    const tablet = await openPairedTablet("Tableta barra");
    const tabletToken = tablet.token;
    // A session started on the tablet (with its device token) through the API.
    const tabletStaff = await signIn(server.tablet, 1, "1234", { Authorization: `Bearer ${tabletToken}` });
    try {
      // A change stream the tablet holds open with its token and a session.
      const held = await fetch(
        `${server.tablet}/api/events?token=${encodeURIComponent(tabletToken)}&session=${encodeURIComponent(tabletStaff.session)}`,
      );
      expect(held.status).toBe(200);
      const reader = held.body!.getReader();
      let heldText = "";
      const heldEnded = (async () => {
        for (;;) {
          const { done, value } = await reader.read().catch(() => ({ done: true, value: undefined }));
          if (done) return true;
          heldText += new TextDecoder().decode(value);
        }
      })();

      await openDevices(counter.page);
      const row = counter.page.getByTestId("device-row").filter({ hasText: "Tableta barra" });
      await row.getByTestId("device-revoke").click();
      await counter.page.getByTestId("device-revoke-confirm").click();
      await see(row).toHaveCount(0);

      // Its session is still open, but the token no longer counts.
      const refused = await tabletStaff.send<{ code?: string }>("GET", "/api/orders");
      expect([refused.status, refused.body.code]).toEqual([401, "DEVICE_NOT_PAIRED"]);

      // The next change is not announced to it: its streams end, and the tablet's page goes back to pairing by itself.
      const change = await server.api.send("POST", "/api/products", { id: 9002, name: "Mosto", price: 1.8, category: "Refrescos" });
      expect(change.status).toBe(200);
      expect(await Promise.race([heldEnded, new Promise((r) => setTimeout(() => r("still open"), 10000))])).toBe(true);
      expect(heldText).not.toContain("9002");
      await see(tablet.page.getByTestId("pairing-screen")).toBeVisible();
      await see(tablet.page.getByTestId("pairing-reason")).toContainText("La caja ha revocado el acceso de este dispositivo");
      expect(await tablet.page.evaluate(() => localStorage.getItem("tpv-device-token"))).toBeNull();
      // Still refused after a reload: no token, the pairing screen again, still saying why.
      await tablet.page.reload();
      await tablet.page.getByTestId("pairing-screen").waitFor({ timeout: 30000 });
      await see(tablet.page.getByTestId("pairing-reason")).toContainText("La caja ha revocado el acceso de este dispositivo");
      expect(integrityCheck(server)).toBe("ok");
    } finally {
      await closeAll(counter, tablet);
    }
  });
});
