/**
 * The one way the browser suites open the app and log in: a fresh profile
 * (empty storage, no service worker) pointed at the test's tpv-server, and a
 * login on the staff screen.
 */
import type { Browser, BrowserContext, Page } from "playwright-core";
import { pointAtServer } from "../browser";

export interface OpenOptions {
  width?: number;
  height?: number;
  /** Preset the REST address to `origin` (default); a LAN terminal finds its server by itself. */
  presetServer?: boolean;
  /** Storage mode written before the page's scripts run, unless the profile chose one since. */
  storageMode?: "http" | "indexeddb";
  /**
   * With `storageMode` "indexeddb" (the browser is the store), mark its first-start setup done on the
   * profile's first load, as tpv-server's test stores are (default true; false to meet the assistant).
   */
  setupDone?: boolean;
  /** Collect console lines and page errors. */
  logs?: string[];
  /** Serve the installation file with the debug aids on, as the development server does. */
  debug?: boolean;
  /** Installs Playwright's fake clock before the page loads, so a test can hold and advance the page's time. */
  clock?: boolean;
  /** Runs on the new page before it loads the app (init scripts, listeners). */
  beforeLoad?: (page: Page) => Promise<void>;
  /** The browser's language (default es-ES, as at the bar). */
  locale?: string;
  /** Let the app's service worker install (blocked by default so each test starts from the network). */
  serviceWorkers?: boolean;
}

/** Makes every page of the context read the installation file with "debug": true. */
export async function enableDebugInstallation(context: BrowserContext): Promise<void> {
  await context.route("**/installation.json", async (route) => {
    const response = await route.fetch();
    const data = (await response.json()) as Record<string, unknown>;
    await route.fulfill({ response, json: { ...data, debug: true } });
  });
}

/** A fresh profile at `origin`'s app, the REST address preset to `origin` unless told. */
export async function openPage(browser: Browser, origin: string, options: OpenOptions = {}): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1280, height: options.height ?? 800 },
    locale: options.locale ?? "es-ES",
    serviceWorkers: options.serviceWorkers ? "allow" : "block",
  });
  if (options.presetServer !== false) await pointAtServer(context, origin);
  if (options.debug) await enableDebugInstallation(context);
  if (options.storageMode) {
    await context.addInitScript(
      ([mode, setupDone]) => {
        if (localStorage.getItem("tpv-storage-mode")) return;
        localStorage.setItem("tpv-storage-mode", mode);
        if (setupDone) localStorage.setItem("tpv-onboarding-completed", "true");
      },
      [options.storageMode, options.setupDone !== false] as const,
    );
  }
  const page = await context.newPage();
  if (options.logs) {
    const logs = options.logs;
    page.on("console", (m) => logs.push(`${m.type()}: ${m.text()}`));
    page.on("pageerror", (e) => logs.push(`pageerror: ${String(e)}`));
  }
  if (options.clock) await page.clock.install();
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(origin + "/");
  return { context, page };
}

/** Who logs in: the card picked by user id or by name, and the PIN. */
export interface StaffLogin {
  id?: number;
  name?: string;
  pin: string;
  /** Type the PIN by clicking the on-screen keypad instead of the keyboard. */
  keypad?: boolean;
}

/** The administrador of the test installation. */
export const ADMINISTRADOR: StaffLogin = { id: 1, pin: "1234" };

export const userCard = (page: Page, who: { id?: number; name?: string }) =>
  who.id !== undefined
    ? page.locator(`[data-testid="login-user"][data-user-id="${who.id}"]`)
    : page.getByTestId("login-user").filter({ hasText: who.name ?? "" });

export async function typeOnKeypad(page: Page, digits: string): Promise<void> {
  for (const d of digits) await page.locator(`[data-key="${d}"]`).click();
}

/** Picks the user on the login screen, enters the PIN and waits for the main layout. */
export async function logIn(page: Page, user: StaffLogin = ADMINISTRADOR): Promise<void> {
  await userCard(page, user).click({ timeout: 20000 });
  if (user.keypad) await typeOnKeypad(page, user.pin);
  else await page.keyboard.type(user.pin);
  await page.getByTestId("main-layout").waitFor({ timeout: 15000 });
}

/**
 * Resolves after the page drew two more frames: what a click changes in the
 * DOM (a dialog mounted through a portal included) is there by then. For
 * checks that a click opened nothing.
 */
export async function afterRender(page: Page): Promise<void> {
  await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

/** Resolves once every running CSS animation and transition of the page has finished (entry animations, theme fades). */
export async function animationsDone(page: Page): Promise<void> {
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined))).then(() => undefined));
}
