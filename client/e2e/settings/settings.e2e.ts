/**
 * The settings screen against a real tpv-server serving the built client as
 * `make run` does (installation file with debug off): users, the audit trail
 * in modes http and indexeddb, storage-mode confirmation and auto-logout.
 */
import { readFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { useServerAndBrowser } from "../liveSuite";
import { storedPin } from "../storeFile";
import { CELIA } from "../server";
import { logout, openSettings, storedAudit, storedUsers } from "./settingsSession";
import { holdClock, productTile, tableButton } from "../pos/posSession";
import { poll } from "../harness/poll";
import { afterRender, openPage } from "../harness/page";
import { loginChoosingPin, loginWithKeypad, typeOnKeypad, userCard } from "../shell/shellSession";

const live = useServerAndBrowser();

/** One cash sale of one product at Mesa 3, without ticket. */
async function sellOneCoffee(page: Page): Promise<void> {
  await page.locator('[data-section="newOrder"]:visible').first().click();
  await page.getByTestId("new-order").waitFor({ timeout: 15000 });
  await tableButton(page, "Mesa 3").click();
  await poll(() => tableButton(page, "Mesa 3").getAttribute("data-state")).toBe("selected-empty");
  // A user without pinned products starts on an empty pinned list: choose the category.
  await page.getByRole("tab", { name: "Cafés" }).or(page.getByTestId("category-entry").filter({ hasText: "Cafés" })).first().click();
  await productTile(page, "Café con leche").click();
  await poll(() => page.getByTestId("order-line").count()).toBe(1);
  await page.getByTestId("pay-button").click();
  await page.getByTestId("payment-confirm").getByRole("button", { name: "Efectivo", exact: true }).click();
  await page.getByTestId("payment-modal").waitFor();
  await page.getByTestId("key-5").click();
  await page.getByRole("button", { name: "Confirmar Pago" }).click();
  await page.getByRole("button", { name: "No, gracias" }).click();
  await poll(() => page.getByTestId("payment-modal").count()).toBe(0);
}

/** The operations of the viewer's rows, top to bottom. */
const shownOperations = (page: Page) => page.getByTestId("audit-row").evaluateAll((rows) => rows.map((r) => (r as HTMLElement).dataset.operation));
const shownIds = (page: Page) => page.getByTestId("audit-row").evaluateAll((rows) => rows.map((r) => Number((r as HTMLElement).dataset.entryId)));

/** The operations of the audit trail kept in the browser's own database (mode indexeddb). */
const browserAuditOperations = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<string[]>((resolve, reject) => {
        const opened = indexedDB.open("tpv-velmor-db");
        opened.onerror = () => reject(opened.error);
        opened.onsuccess = () => {
          const db = opened.result;
          const read = db.transaction("audit_logs").objectStore("audit_logs").getAll();
          read.onsuccess = () => resolve(read.result.map((entry: { operationType: string }) => entry.operationType));
          read.onerror = () => reject(read.error);
          read.transaction!.oncomplete = () => db.close();
        };
      }),
  );

/**
 * True when the rows (newest first) show the session in order: the sale's
 * entries (in any order among themselves: they are sent without waiting for
 * each other) above the seller's login, above the logout, the user creation
 * and the first login.
 */
function sessionInOrder(ops: (string | undefined)[]): boolean {
  const sale = ["payment_process", "order_complete", "order_create"].map((op) => ops.indexOf(op));
  const logins = ops.flatMap((op, i) => (op === "login" ? [i] : []));
  const sellerLogin = logins.find((i) => i > Math.max(...sale));
  if (sale.some((i) => i < 0) || sellerLogin === undefined) return false;
  const logoutAt = ops.indexOf("logout", sellerLogin);
  const createdAt = ops.indexOf("user_create", logoutAt);
  const firstLogin = ops.indexOf("login", createdAt);
  return logoutAt > sellerLogin && createdAt > logoutAt && firstLogin > createdAt;
}

describe("settings in mode http, as make run serves the client", () => {
  it("no open door; Marta is created as an encargado, chooses her PIN and reads the audit trail; the administrador exports what is shown", async () => {
    // Another terminal's session, for an entry of its own below.
    const celia = await live.server.signIn(CELIA.id, CELIA.pin);
    const auditMark = Math.max(0, ...(await storedAudit(live.server)).map((e) => e.id));
    const { context, page } = await openPage(live.browser, live.server.origin, { storageMode: "http" });
    try {
      // No debug user, no badges, no screenshot tool.
      await poll(() => page.getByTestId("login-user-name").allInnerTexts(), 20000).toEqual(["Ramiro", "Celia"]);
      expect(await page.getByText("MODO DEPURACIÓN").count()).toBe(0);
      expect(await page.getByTestId("debug-badges").count()).toBe(0);
      expect(await page.getByTestId("screenshot-button").count()).toBe(0);

      await loginWithKeypad(page, "Ramiro", "1234");
      expect(await page.getByText("MODO DEPURACIÓN").count()).toBe(0);

      await openSettings(page, "Usuarios");
      await page.getByTestId("create-user").click();
      const dialog = page.getByTestId("user-dialog");
      await dialog.getByPlaceholder("Nombre del usuario").fill("Marta");
      await dialog.getByTestId("user-dialog-role").selectOption("encargado");
      await dialog.getByPlaceholder("****").fill("2468");
      await dialog.getByRole("button", { name: "Guardar" }).click();
      await page.getByText('Usuario "Marta" creado correctamente.').waitFor();
      await poll(() => page.getByTestId("user-row-name").allInnerTexts()).toEqual(["Ramiro", "Celia", "Marta"]);
      // Stored in the server with her role and the PIN hashed (read from the data file: no answer carries it).
      const users = await storedUsers(live.server);
      const marta = users.find((u) => u.name === "Marta")!;
      expect([marta.id, marta.role, marta.mustChangePin]).toEqual([3, "encargado", true]);
      expect(storedPin(live.server.dataDir, 3)).toMatch(/^pbkdf2-sha256\$/);

      // Her first PIN opens "Cambie su PIN" before anything else.
      await logout(page);
      await userCard(page, "Marta").click();
      await typeOnKeypad(page, "2468");
      await page.getByTestId("change-pin-screen").waitFor({ timeout: 15000 });
      await page.getByTestId("new-pin").fill("1357");
      await page.getByTestId("repeat-pin").fill("1357");
      await page.getByTestId("change-pin-save").click();
      await page.getByTestId("main-layout").waitFor({ timeout: 15000 });
      expect(await page.getByTestId("sidebar-user").innerText()).toContain("Marta");

      await sellOneCoffee(page);

      // Another terminal's entry whose details need CSV quoting, sent in Celia's session: the
      // server names the session's user whatever the request says.
      await celia.invoke("create_audit_log", {
        request: {
          userId: 1, userName: "Ramiro", operationType: "order_create", entityType: "order", entityId: "77",
          businessNif: "B41872508", operationDetails: 'Mesa 3, "terraza"', success: true, tableNumber: 3, orderId: 77,
        },
      });

      await openSettings(page, "Auditoría");
      const stored = await storedAudit(live.server);
      await poll(() => page.getByTestId("audit-row").count()).toBe(stored.length);
      // Exactly the stored entries (no demonstration ones), newest first.
      expect(await shownIds(page)).toEqual(stored.map((e) => e.id));
      expect(stored.some((e) => e.id >= 90000)).toBe(false);
      // Newest first: Marta's sale, her login, Ramiro's logout, the user creation, Ramiro's login.
      expect(sessionInOrder(await shownOperations(page))).toBe(true);
      const byOp = (op: string) => stored.filter((e) => e.operationType === op);
      expect(byOp("user_create").map((e) => [e.userName, e.entityType, e.entityId])).toEqual([["Ramiro", "user", "3"]]);
      expect(byOp("user_create")[0]!.newValues).not.toMatch(/"pin"|pbkdf2|2468/);
      // One entry per login of this test (the server's; the page adds none of its own).
      expect(byOp("login").filter((e) => e.id > auditMark).map((e) => [e.userName, e.success])).toEqual([
        ["Marta", true],
        ["Ramiro", true],
      ]);
      expect(byOp("pin_change").filter((e) => e.id > auditMark).map((e) => e.userName)).toEqual(["Marta"]);
      expect(byOp("payment_process").map((e) => [e.userName, e.paymentMethod])).toEqual([["Marta", "efectivo"]]);
      const rowLabels = await page.getByTestId("audit-op-badge").allInnerTexts();
      expect(rowLabels.filter((l) => l.startsWith("Venta cobrada"))).not.toEqual([]);
      expect(rowLabels).toContain("Cobro en efectivo");
      expect(rowLabels.filter((l) => l.startsWith("Usuario creado: "))).not.toEqual([]);
      expect(await page.getByTestId("audit-holder").innerText()).toBe("Bar El Velmor S.L. · NIF B41872508 · Bar El Velmor");
      expect(await page.getByTestId("audit-count-total").innerText()).toContain(String(stored.length));
      // An encargado reads the trail; exporting it is the administrador's.
      expect(await page.getByTestId("audit-export-csv").count()).toBe(0);

      // The administrador filters "Comanda abierta" and exports CSV: the file holds exactly the shown rows.
      await logout(page);
      await loginWithKeypad(page, "Ramiro", "1234");
      await openSettings(page, "Auditoría");
      const all = await storedAudit(live.server);
      await poll(() => page.getByTestId("audit-row").count()).toBe(all.length);
      await page.getByTestId("audit-op-chip").filter({ hasText: "Comanda abierta" }).click();
      await poll(() => shownOperations(page)).toEqual(["order_create", "order_create"]);
      const shown = await shownIds(page);
      expect(await page.getByTestId("audit-footer").innerText()).toContain(`2 de ${all.length} registros`);
      const [download] = await Promise.all([page.waitForEvent("download"), page.getByTestId("audit-export-csv").click()]);
      const today = new Date().toISOString().slice(0, 10);
      expect(download.suggestedFilename()).toBe(`auditoria-tpv-el-velmor-${today}.csv`);
      const csv = readFileSync((await download.path())!, "utf8");
      expect(csv.endsWith("\n")).toBe(true);
      expect(csv).not.toContain("\r");
      const lines = csv.slice(0, -1).split("\n");
      expect(lines[0]).toBe(
        "id,timestamp,date,time,userId,userName,operationType,entityType,entityId,businessNif,operationDetails,success,errorMessage,tableNumber,orderId,paymentMethod",
      );
      expect(lines.slice(1).map((l) => Number(l.split(",")[0]))).toEqual(shown);
      const other = stored.find((e) => e.entityId === "77")!;
      expect(lines).toContain(
        `${other.id},${other.timestamp},${other.date},${other.time},2,Celia,order_create,order,77,B41872508,"Mesa 3, ""terraza""",true,,3,77,`,
      );
      const own = stored.find((e) => e.operationType === "order_create" && e.userName === "Marta")!;
      expect(lines).toContain(
        `${own.id},${own.timestamp},${own.date},${own.time},3,Marta,order_create,order,${own.entityId},${own.businessNif},,true,,3,${own.orderId},`,
      );
    } finally {
      await context.close();
    }
  });

  it("switching the storage mode (the administrador's) asks first; Cancelar changes nothing", async () => {
    const { context, page } = await openPage(live.browser, live.server.origin, { storageMode: "http" });
    try {
      await loginWithKeypad(page, "Ramiro", "1234");
      await openSettings(page, "General");
      expect(await page.getByTestId("storage-mode-current").innerText()).toBe("Base de datos externa HTTP");
      const before = (await storedAudit(live.server)).filter((e) => e.operationType === "settings_change").length;

      await page.getByTestId("storage-mode-select-trigger").click();
      await page.getByRole("option", { name: "IndexedDB" }).click();
      const confirm = page.getByTestId("storage-confirm");
      await confirm.waitFor();
      expect(await page.getByRole("dialog").getByText("¿Cambiar modo de almacenamiento?").isVisible()).toBe(true);
      expect(await confirm.innerText()).toContain(
        "Cambiar a IndexedDB almacenará los datos en el navegador. Útil para desarrollo web, pero los datos se pierden si se limpia la caché del navegador.",
      );
      expect(await confirm.locator("strong").innerText()).toBe("IndexedDB");
      await confirm.getByRole("button", { name: "Cancelar" }).click();
      await poll(() => page.getByTestId("storage-confirm").count()).toBe(0);

      expect(await page.getByTestId("storage-mode-current").innerText()).toBe("Base de datos externa HTTP");
      expect(await page.getByTestId("storage-mode-select-trigger").innerText()).toBe("HTTP API");
      expect(await page.evaluate(() => localStorage.getItem("tpv-storage-mode"))).toBe("http");
      expect((await storedAudit(live.server)).filter((e) => e.operationType === "settings_change").length).toBe(before);
      // Choosing the mode in use opens nothing.
      await page.getByTestId("storage-mode-select-trigger").click();
      await page.getByRole("option", { name: "HTTP API" }).click();
      await afterRender(page);
      expect(await page.getByTestId("storage-confirm").count()).toBe(0);

      // "Confirmar Cambio" switches, announces it and records the change (before it, in the old store).
      await page.getByTestId("storage-mode-select-trigger").click();
      await page.getByRole("option", { name: "IndexedDB" }).click();
      await page.getByTestId("storage-confirm").getByRole("button", { name: "Confirmar Cambio" }).click();
      await page.getByText("Ahora usando IndexedDB local", { exact: true }).waitFor();
      expect(await page.getByText("Modo de almacenamiento cambiado").count()).toBeGreaterThan(0);
      expect(await page.getByTestId("storage-mode-current").innerText()).toBe("IndexedDB local (navegador)");
      expect(await page.evaluate(() => localStorage.getItem("tpv-storage-mode"))).toBe("indexeddb");
      await poll(async () => (await storedAudit(live.server)).filter((e) => e.operationType === "settings_change").length).toBe(before + 1);
      const change = (await storedAudit(live.server)).find((e) => e.operationType === "settings_change")!;
      expect([change.userName, change.operationDetails, change.oldValues, change.newValues]).toEqual(["Ramiro", "storageMode", '"http"', '"indexeddb"']);

      // "Ejecutar Asistente de Configuración" forgets that the setup was completed.
      await page.evaluate(() => localStorage.setItem("tpv-onboarding-completed", "true"));
      await page.getByRole("button", { name: "Ejecutar Asistente de Configuración" }).click();
      await poll(() => page.evaluate(() => localStorage.getItem("tpv-onboarding-completed"))).toBeNull();
    } finally {
      await context.close();
    }
  });

  it("auto-logout set to 1 minute by the administrador returns a waiter to the login screen after a minute idle, and is kept", async () => {
    const { context, page } = await openPage(live.browser, live.server.origin, { storageMode: "http" });
    try {
      await page.clock.install();
      await page.reload();
      await loginWithKeypad(page, "Ramiro", "1234");
      await openSettings(page, "Seguridad");
      const field = page.getByTestId("auto-logout");
      await field.fill("1");
      await field.press("Tab");
      expect(await page.evaluate(() => localStorage.getItem("tpv-auto-logout-minutes"))).toBe("1");
      // The terminal's setting holds for whoever logs in next.
      await logout(page);
      await loginWithKeypad(page, "Celia", "5678");

      // The page's time held from here, so the idle minute counts only the time the test moves on
      // (a slow step of a busy machine adds nothing). A key press starts the minute; 59 s idle:
      // still in; another key press starts it again; 59 s, still in; 2 s more: out.
      const clock = await holdClock(page);
      await page.keyboard.press("Shift");
      await clock.advance(59_000);
      expect(await page.getByTestId("main-layout").count()).toBe(1);
      await page.keyboard.press("Shift");
      await clock.advance(59_000);
      expect(await page.getByTestId("main-layout").count()).toBe(1);
      await clock.advance(2_000);
      await clock.release();
      await page.getByText("Selecciona tu usuario").waitFor({ timeout: 5000 });
      expect(await page.getByTestId("main-layout").count()).toBe(0);
      await poll(async () => (await storedAudit(live.server)).filter((e) => e.operationType === "logout" && e.userName === "Celia").length).toBe(1);

      // Kept across a restart.
      await page.reload();
      await loginWithKeypad(page, "Ramiro", "1234");
      await openSettings(page, "Seguridad");
      expect(await page.getByTestId("auto-logout").inputValue()).toBe("1");
    } finally {
      await context.close();
    }
  });
});

describe("settings in mode indexeddb", () => {
  it("keeps the same audit trail in the browser's database, read back after a reload", async () => {
    const { context, page } = await openPage(live.browser, live.server.origin, { storageMode: "indexeddb" });
    const serverEntriesBefore = (await storedAudit(live.server)).length;
    try {
      // The browser's own store starts with the built-in PINs: each first login chooses a new one.
      await loginChoosingPin(page, "Ramiro", "1234", "2580");
      await openSettings(page, "Usuarios");
      await page.getByTestId("create-user").click();
      const dialog = page.getByTestId("user-dialog");
      await dialog.getByPlaceholder("Nombre del usuario").fill("Marta");
      await dialog.getByTestId("user-dialog-role").selectOption("encargado");
      await dialog.getByPlaceholder("****").fill("2468");
      await dialog.getByRole("button", { name: "Guardar" }).click();
      await page.getByText('Usuario "Marta" creado correctamente.').waitFor();
      await logout(page);
      await loginChoosingPin(page, "Marta", "2468", "1357");
      await sellOneCoffee(page);
      // The sale's entries are written after its dialog closes, without the page waiting for them:
      // reload once they are stored, as a waiter would a moment later.
      const saleOperations = ["payment_process", "order_complete", "order_create"];
      await poll(async () => {
        const stored = await browserAuditOperations(page);
        return saleOperations.filter((op) => !stored.includes(op));
      }).toEqual([]);

      await page.reload();
      await loginWithKeypad(page, "Marta", "1357");
      await openSettings(page, "Auditoría");
      // The login after the reload on top, then the session before it.
      await poll(async () => sessionInOrder((await shownOperations(page)).slice(1))).toBe(true);
      expect((await shownOperations(page))[0]).toBe("login");
      const users = await page.getByTestId("audit-row-user").allInnerTexts();
      expect(new Set(users)).toEqual(new Set(["Ramiro", "Marta"]));
      // Nothing went to the server's store.
      expect((await storedAudit(live.server)).length).toBe(serverEntriesBefore);
    } finally {
      await context.close();
    }
  });
});
