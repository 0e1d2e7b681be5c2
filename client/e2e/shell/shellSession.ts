/** Helpers for the shell's browser suites: fresh profiles, login, retrying checks. */
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { expect } from "vitest";
import { pointAtServer } from "../browser";

/** Screenshots go here when TPV_E2E_SHOTS names a folder. */
const shotsDir = process.env.TPV_E2E_SHOTS;

export async function shot(page: Page, name: string): Promise<void> {
  if (!shotsDir) return;
  mkdirSync(shotsDir, { recursive: true });
  await page.screenshot({ path: join(shotsDir, `${name}.png`) });
}

export interface OpenOptions {
  width?: number;
  height?: number;
  /** Storage mode written before the page's scripts run. */
  storageMode?: "http" | "indexeddb";
  /** Collect console lines and page errors. */
  logs?: string[];
  /** Serve the installation file with the debug aids on, as the development server does. */
  debug?: boolean;
}

/** Makes every page of the context read the installation file with "debug": true. */
export async function enableDebugInstallation(context: BrowserContext): Promise<void> {
  await context.route("**/installation.json", async (route) => {
    const response = await route.fetch();
    const data = (await response.json()) as Record<string, unknown>;
    await route.fulfill({ response, json: { ...data, debug: true } });
  });
}

export async function openFresh(browser: Browser, origin: string, options: OpenOptions = {}): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1280, height: options.height ?? 800 },
    locale: "es-ES",
    serviceWorkers: "block",
  });
  await pointAtServer(context, origin);
  if (options.debug) await enableDebugInstallation(context);
  if (options.storageMode) {
    const mode = options.storageMode;
    await context.addInitScript((m) => {
      if (!localStorage.getItem("tpv-storage-mode")) localStorage.setItem("tpv-storage-mode", m);
    }, mode);
  }
  const page = await context.newPage();
  if (options.logs) {
    const logs = options.logs;
    page.on("console", (m) => logs.push(`${m.type()}: ${m.text()}`));
    page.on("pageerror", (e) => logs.push(`pageerror: ${String(e)}`));
  }
  await page.goto(origin + "/");
  return { context, page };
}

export const userCard = (page: Page, name: string) => page.getByTestId("login-user").filter({ hasText: name });

export async function typeOnKeypad(page: Page, digits: string): Promise<void> {
  for (const d of digits) await page.locator(`[data-key="${d}"]`).click();
}

/** Picks the user, types the PIN on the keypad and waits for the main layout. */
export async function loginWithKeypad(page: Page, name: string, pin: string): Promise<void> {
  await userCard(page, name).click({ timeout: 20000 });
  await typeOnKeypad(page, pin);
  await page.getByTestId("main-layout").waitFor({ timeout: 15000 });
}

/**
 * A first login: the PIN given to the user opens "Cambie su PIN", where the
 * user chooses `newPin` before the main layout.
 */
export async function loginChoosingPin(page: Page, name: string, pin: string, newPin: string): Promise<void> {
  await userCard(page, name).click({ timeout: 20000 });
  await typeOnKeypad(page, pin);
  await page.getByTestId("change-pin-screen").waitFor({ timeout: 15000 });
  await page.getByTestId("new-pin").fill(newPin);
  await page.getByTestId("repeat-pin").fill(newPin);
  await page.getByTestId("change-pin-save").click();
  await page.getByTestId("main-layout").waitFor({ timeout: 15000 });
}

export const filledDots = (page: Page) => page.locator('[data-testid="pin-dots"] [data-filled="true"]').count();

/** Retrying assertions (the Playwright test runner's matchers are not available under Vitest). */
export function eventually<T>(read: () => Promise<T> | T, timeout = 10000) {
  return expect.poll(read, { timeout, interval: 50 });
}

export function visible(locator: Locator) {
  return locator.isVisible();
}
