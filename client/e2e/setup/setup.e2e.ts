/**
 * The first-start assistant against a real tpv-server whose store is fresh
 * (default PINs to change, setup not done): it appears after the
 * administrador's login, each confirmed step lands in the store (read back
 * through the API and after a reload), a camarero meanwhile gets the till, a
 * second terminal of the same store goes straight to the till, and Ajustes
 * runs it again.
 */
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useServerAndBrowser } from "../liveSuite";
import { signIn, type PublicUser } from "../serverApi";
import { openPage, userCard } from "../harness/page";
import { poll } from "../harness/poll";
import { startFilePrinter, type FakePrinter } from "../printing/fakePrinter";

const live = useServerAndBrowser({ freshStaff: true, freshSetup: true });

/** Ramiro's own PIN after the first login. */
const RAMIRO_PIN = "2468";
const LUCIA = { name: "Lucía", pin: "4821" };

let printer: FakePrinter;
beforeAll(async () => {
  printer = await startFilePrinter(live.server.printerDir);
});
afterAll(async () => {
  await printer?.close();
});

interface FiscalRecord {
  businessData: { nif: string; nombreRazon: string; serieFactura: string };
  environment: string;
  bridgeUrl: string;
}

/** Reads as Ramiro with his own PIN (changing it in the browser ended the suite's first session). */
const asRamiro = () => signIn(live.server.origin, 1, RAMIRO_PIN);
const setupState = async () => (await asRamiro()).invoke<{ step: string; completed: boolean }>("get_setup_state", {});
const fiscalSettings = async () => (await asRamiro()).request<FiscalRecord>("GET", "/api/fiscal-settings");
const users = async () => (await asRamiro()).request<PublicUser[]>("GET", "/api/users");
const stepShown = (page: Page) => page.getByTestId("setup-step").getAttribute("data-step");

/** Picks the user and types the PIN; the caller waits for what comes next. */
async function typeLogin(page: Page, who: { id?: number; name?: string }, pin: string): Promise<void> {
  await userCard(page, who).click({ timeout: 20000 });
  await page.keyboard.type(pin);
}

/** The first login of a default user: the PIN typed, then the forced change to `next`. */
async function firstLogin(page: Page, who: { id?: number; name?: string }, pin: string, next: string): Promise<void> {
  await typeLogin(page, who, pin);
  await page.getByTestId("change-pin-screen").waitFor({ timeout: 10000 });
  await page.getByTestId("new-pin").fill(next);
  await page.getByTestId("repeat-pin").fill(next);
  await page.getByTestId("change-pin-save").click();
}

async function save(page: Page): Promise<void> {
  await page.getByTestId("setup-save").click();
}

describe("first-start assistant", () => {
  it("appears for the administrador of a fresh store, keeps each confirmed step in the store, resumes after a reload, and ends at the till", async () => {
    const { context, page } = await openPage(live.browser, live.server.origin);
    try {
      await firstLogin(page, { id: 1 }, "1234", RAMIRO_PIN);
      await page.getByTestId("setup-assistant").waitFor({ timeout: 15000 });
      expect(await page.getByTestId("main-layout").count()).toBe(0);
      expect(await stepShown(page)).toBe("negocio");
      expect(await page.getByTestId("setup-progress").innerText()).toBe("Paso 1 de 5: Datos del negocio");
      // The installation's holder is what the store starts with.
      await poll(() => page.getByTestId("setup-business-nif").inputValue()).toBe("B41872508");
      expect(await page.getByTestId("setup-business-name").inputValue()).toBe("Bar El Velmor S.L.");
      // The business data cannot be skipped.
      expect(await page.getByTestId("setup-skip").count()).toBe(0);

      // A NIF with a wrong control character is refused on the screen and nothing is stored.
      await page.getByTestId("setup-business-nif").fill("B12345675");
      await save(page);
      await poll(() => page.getByTestId("setup-business-nif-error").innerText()).toBe('El carácter de control del CIF "B12345675" no es correcto. Revise el número.');
      expect(await stepShown(page)).toBe("negocio");
      expect((await fiscalSettings()).businessData.nif).toBe("B41872508");

      await page.getByTestId("setup-business-name").fill("Taberna Velmor S.L.");
      await page.getByTestId("setup-business-nif").fill("b-12345674");
      await page.getByTestId("setup-business-series").fill("TV26");
      await save(page);
      await poll(() => stepShown(page)).toBe("personal");
      expect((await fiscalSettings()).businessData).toMatchObject({ nif: "B12345674", nombreRazon: "Taberna Velmor S.L.", serieFactura: "TV26" });
      expect(await setupState()).toEqual({ step: "personal", completed: false });

      // The browser closed mid-way: after a reload and a login the assistant is back at the same step.
      await page.reload();
      await typeLogin(page, { id: 1 }, RAMIRO_PIN);
      await page.getByTestId("setup-assistant").waitFor({ timeout: 15000 });
      expect(await stepShown(page)).toBe("personal");
      expect(await page.getByTestId("setup-own-pin-status").innerText()).toContain("Ya has cambiado el PIN inicial");
      // What was saved shows when going back to it.
      await page.getByTestId("setup-back").click();
      await poll(() => page.getByTestId("setup-business-nif").inputValue()).toBe("B12345674");
      expect(await page.getByTestId("setup-business-series").inputValue()).toBe("TV26");
      await save(page);
      await poll(() => stepShown(page)).toBe("personal");

      // A new camarero with a PIN: refused while the two PINs differ, then stored (the PIN only where PINs are kept).
      await page.getByTestId("setup-member-name").fill(LUCIA.name);
      await page.getByTestId("setup-member-role").selectOption("camarero");
      await page.getByTestId("setup-member-pin").fill(LUCIA.pin);
      await page.getByTestId("setup-member-repeat").fill("4822");
      await page.getByTestId("setup-member-add").click();
      await poll(() => page.getByTestId("setup-member-repeat-error").innerText()).toBe("Los dos PIN no coinciden.");
      await page.getByTestId("setup-member-repeat").fill(LUCIA.pin);
      await page.getByTestId("setup-member-add").click();
      await poll(() => page.getByTestId("setup-staff-member").allInnerTexts()).toContainEqual(expect.stringContaining(LUCIA.name));
      const lucia = (await users()).find((u) => u.name === LUCIA.name);
      expect(lucia).toMatchObject({ role: "camarero", mustChangePin: true });
      expect(Object.keys(lucia!)).not.toContain("pin");
      await save(page);
      await poll(() => stepShown(page)).toBe("impresora");

      // Printer: a wrong address is refused; "Probar" stores the options and prints the test ticket.
      await page.getByTestId("setup-printer-address").fill("192.168.1.50");
      await page.getByTestId("setup-printer-test").click();
      await poll(() => page.getByTestId("setup-printer-address-error").innerText()).toContain("Dirección no reconocida");
      await page.getByTestId("setup-printer-address").fill(printer.interface);
      await page.getByTestId("setup-printer-width").selectOption("32");
      await page.getByTestId("setup-printer-code-page").selectOption("PC858_EURO");
      await page.getByTestId("setup-printer-test").click();
      await poll(() => page.getByTestId("setup-printer-result").getAttribute("data-ok")).toBe("true");
      await poll(() => printer.received().toString("latin1")).toContain("Hello World");
      const printerFile = JSON.parse(readFileSync(join(live.server.dataDir, "printerSettings.json"), "utf8")) as Record<string, unknown>;
      expect(printerFile).toMatchObject({ interface: printer.interface, width: 32, characterSet: "PC858_EURO" });
      await save(page);
      await poll(() => stepShown(page)).toBe("fiscal");

      // Meanwhile a camarero logging in elsewhere gets the till: only an administrador runs the assistant.
      const celia = await openPage(live.browser, live.server.origin);
      try {
        await firstLogin(celia.page, { name: "Celia" }, "5678", "1357");
        await celia.page.getByTestId("main-layout").waitFor({ timeout: 15000 });
        expect(await celia.page.getByTestId("setup-assistant").count()).toBe(0);
      } finally {
        await celia.context.close();
      }

      // AEAT connection: stored, then the connection test answers on the screen (no bridge listens there).
      await page.getByTestId("setup-fiscal-environment").selectOption("test");
      await page.getByTestId("setup-fiscal-bridge").fill("ftp://puente");
      await save(page);
      await poll(() => page.getByTestId("setup-fiscal-bridge-error").innerText()).toBe("La dirección del puente AEAT debe empezar por http:// o https://.");
      await page.getByTestId("setup-fiscal-bridge").fill("http://127.0.0.1:9");
      await page.getByTestId("setup-fiscal-test").click();
      await poll(() => page.getByTestId("setup-fiscal-result").getAttribute("data-ok"), 30000).toBe("false");
      expect(await page.getByTestId("setup-fiscal-result").innerText()).toMatch(/^Sin conexión con la AEAT: No se puede contactar con el puente fiscal en 127\.0\.0\.1:9\b/);
      expect(await fiscalSettings()).toMatchObject({ environment: "test", bridgeUrl: "http://127.0.0.1:9" });
      await save(page);
      await poll(() => stepShown(page)).toBe("listo");

      expect(await page.getByTestId("setup-done-negocio").innerText()).toBe("Taberna Velmor S.L. · B12345674 · serie TV26");
      expect(await page.getByTestId("setup-done-equipo").innerText()).toContain(LUCIA.name);
      await page.getByTestId("setup-finish").click();
      await page.getByTestId("main-layout").waitFor({ timeout: 15000 });
      expect(await setupState()).toEqual({ step: "listo", completed: true });
      expect(await page.evaluate(() => localStorage.getItem("tpv-onboarding-completed"))).toBe("true");
    } finally {
      await context.close();
    }

    // The new camarero logs in with the PIN the assistant gave (and is asked to choose an own one).
    const api = await signIn(live.server.origin, (await users()).find((u) => u.name === LUCIA.name)!.id, LUCIA.pin);
    expect(api.user).toMatchObject({ name: LUCIA.name, role: "camarero", mustChangePin: true });
    const { context: own, page: hers } = await openPage(live.browser, live.server.origin);
    try {
      await typeLogin(hers, { name: LUCIA.name }, LUCIA.pin);
      await hers.getByTestId("change-pin-screen").waitFor({ timeout: 10000 });
    } finally {
      await own.close();
    }
  });

  it("does not show again on a second terminal of the same store, and runs again from Ajustes", async () => {
    // A new browser profile: nothing of the first terminal's browser, only the store.
    const { context, page } = await openPage(live.browser, live.server.origin);
    try {
      await typeLogin(page, { id: 1 }, RAMIRO_PIN);
      await page.getByTestId("main-layout").waitFor({ timeout: 15000 });
      expect(await page.getByTestId("setup-assistant").count()).toBe(0);
      expect(await page.evaluate(() => localStorage.getItem("tpv-onboarding-completed"))).toBeNull();

      await page.locator('[data-section="settings"]:visible').first().click();
      await page.getByRole("tab", { name: "General" }).click();
      await page.getByRole("button", { name: "Ejecutar Asistente de Configuración" }).click();
      await page.getByTestId("setup-assistant").waitFor({ timeout: 10000 });
      expect(await stepShown(page)).toBe("negocio");
      await poll(() => page.getByTestId("setup-business-nif").inputValue()).toBe("B12345674");
      await save(page);
      for (const step of ["personal", "impresora", "fiscal"]) {
        await poll(() => stepShown(page)).toBe(step);
        await page.getByTestId("setup-skip").click();
      }
      await poll(() => stepShown(page)).toBe("listo");
      // Skipped steps keep what the store had.
      await poll(() => page.getByTestId("setup-done-impresora").innerText()).toBe(printer.interface);
      await page.getByTestId("setup-finish").click();
      await page.getByTestId("main-layout").waitFor({ timeout: 15000 });
      expect(await setupState()).toEqual({ step: "listo", completed: true });
      expect((await fiscalSettings()).businessData.nif).toBe("B12345674");
    } finally {
      await context.close();
    }
  });
});
