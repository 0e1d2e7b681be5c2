/**
 * The main screens of the app, each with a way to bring a page to it, for the
 * suites that check every screen the same way (accessibility, widths). Each
 * `open` works from wherever the page stands (login screen, any section, a
 * dialog open) and at any window width: sections are reached through their
 * `data-section` buttons, in the side bar, the bottom bar or its "Más" menu.
 */
import type { Locator, Page } from "playwright-core";
import { importOrders, paidOrder } from "../manager/managerSession";
import type { RunningServer } from "../server";
import { ADMINISTRADOR, afterRender, logIn, userCard } from "./page";

export interface Screen {
  /** Spanish name, shown in failure messages ("Ajustes → Impresión"). */
  name: string;
  /** Brings the page to the screen and resolves once it is drawn and settled. */
  open(page: Page): Promise<void>;
}

export type SectionId = "home" | "products" | "newOrder" | "orderHistory" | "customers" | "aeatInvoices" | "settings";

/** What each section shows once it is drawn. */
const SECTION_MARK: Record<SectionId, string> = {
  home: "dashboard",
  products: "products-screen",
  newOrder: "new-order",
  orderHistory: "order-history",
  customers: "customers-screen",
  aeatInvoices: "section-aeatInvoices",
  settings: "section-settings",
};

/** The administrador's settings sections, as the column names them. */
export const SETTINGS_TABS: ReadonlyArray<{ value: string; label: string }> = [
  { value: "general", label: "General" },
  { value: "appearance", label: "Apariencia" },
  { value: "users", label: "Usuarios" },
  { value: "printing", label: "Impresión" },
  { value: "pos", label: "Punto de Venta" },
  { value: "verifactu", label: "VERI*FACTU" },
  { value: "audit", label: "Auditoría" },
  { value: "security", label: "Seguridad" },
  { value: "devices", label: "Dispositivos" },
  { value: "notifications", label: "Notificaciones" },
  { value: "about", label: "Acerca de" },
];

/** The table the payment screen charges at (its order is left open, so a later walk finds it again). */
const PAYMENT_TABLE = "Mesa 7";
const PAYMENT_PRODUCT = "Café con leche";

/** The number of the invoice `prepareScreens` leaves accepted by AEAT. */
export const ACCEPTED_INVOICE = "VLM2026-000901";

/**
 * Data the walk needs that a fresh test server lacks: a paid sale, so
 * Historial has a row and its details open, and a sale whose invoice AEAT
 * accepted, so Facturas AEAT shows a row with its badge. Call once per server.
 */
export async function prepareScreens(server: RunningServer): Promise<void> {
  const when = new Date(Date.now() - 3600_000).toISOString();
  const invoiced = paidOrder(900002, when, [{ name: "Café solo", price: 1.5, quantity: 1, category: "Cafés" }], 3);
  invoiced.aeat = {
    invoiceSent: true,
    invoiceStatus: "accepted",
    csv: "A1B2C3D4E5F6G7H8",
    invoiceNumber: ACCEPTED_INVOICE,
    numSerieFactura: ACCEPTED_INVOICE,
    invoiceSentAt: when,
  };
  await importOrders(server, [paidOrder(900001, when, [{ name: "Café con leche", price: 2.5, quantity: 2, category: "Cafés" }], 2), invoiced]);
}

/**
 * Waits until the page is still: data requests answered, entry animations and
 * theme fades finished. Endless animations (spinners, a pulsing dot) are left
 * running: they never finish.
 */
export async function settle(page: Page): Promise<void> {
  await page.waitForLoadState("networkidle", { timeout: 5000 }).catch(() => undefined);
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ).then(() => undefined),
  );
  await afterRender(page);
}

const visible = async (locator: Locator) => (await locator.count()) > 0 && (await locator.first().isVisible());

/** Closes whatever dialog or sheet is open (Escape, as a user would), up to a few levels. */
export async function closeDialogs(page: Page): Promise<void> {
  const open = page.locator('[role="dialog"]:visible, [role="alertdialog"]:visible');
  for (let i = 0; i < 4 && (await open.count()) > 0; i++) {
    await page.keyboard.press("Escape");
    await page.waitForFunction(
      (before) => document.querySelectorAll('[role="dialog"], [role="alertdialog"]').length < before,
      await open.count(),
      { timeout: 3000 },
    ).catch(() => undefined);
  }
}

/** The "Más" button of the narrow bottom bar, whichever way it is marked. */
function moreButton(page: Page): Locator {
  return page
    .locator('[data-testid="bottom-nav-more"]:visible')
    .or(page.locator('[data-testid="bottom-nav"] button:visible').filter({ hasText: /^\s*Más\s*$/ }))
    .first();
}

/** Clicks the first visible control among `candidates`, opening the bottom bar's "Más" menu if none is. */
async function clickReachable(page: Page, candidates: Locator, what: string): Promise<void> {
  if (await visible(candidates.filter({ visible: true }))) {
    await candidates.filter({ visible: true }).first().click();
    return;
  }
  const more = moreButton(page);
  if (await visible(more)) {
    await more.click();
    await candidates.filter({ visible: true }).first().click({ timeout: 5000 });
    return;
  }
  throw new Error(`No se encuentra ${what} en pantalla ni en el menú «Más»`);
}

/** Waits past the splash: the staff list, a PIN entry or the main layout is showing. */
async function appShown(page: Page): Promise<void> {
  await page
    .locator('[data-testid="main-layout"], [data-testid="login-user"], [data-testid="login-pin"]')
    .first()
    .waitFor({ timeout: 20000 });
}

/** Logs the administrador in unless the main layout is showing; finishes a PIN entry left open. */
export async function ensureLoggedIn(page: Page): Promise<void> {
  await appShown(page);
  if (await visible(page.getByTestId("main-layout"))) return;
  if (await visible(page.getByTestId("login-pin"))) {
    await page.keyboard.type(ADMINISTRADOR.pin);
    await page.getByTestId("main-layout").waitFor({ timeout: 15000 });
    return;
  }
  await logIn(page);
}

/** Leaves the session, back to the staff list. */
export async function ensureLoggedOut(page: Page): Promise<void> {
  await appShown(page);
  if (await visible(page.getByTestId("login-screen"))) {
    // A PIN entry left open goes back to the list of staff.
    if (await visible(page.getByTestId("login-pin"))) await page.getByRole("button", { name: "Cambiar usuario" }).click();
    await page.getByTestId("login-user").first().waitFor({ timeout: 15000 });
    return;
  }
  await closeDialogs(page);
  const logout = page.locator('button[aria-label="Cerrar sesión"], button:has-text("Cerrar sesión"), [role="menuitem"]:has-text("Cerrar sesión")');
  await clickReachable(page, logout, "«Cerrar sesión»");
  await page.getByTestId("login-user").first().waitFor({ timeout: 15000 });
}

/** Opens a main section from wherever the logged-in page stands. */
export async function goToSection(page: Page, id: SectionId): Promise<void> {
  await ensureLoggedIn(page);
  await closeDialogs(page);
  const entry = page.locator(`:is(button, a, [role="menuitem"], [role="tab"])[data-section="${id}"]`);
  await clickReachable(page, entry, `la sección ${id}`);
  await page.getByTestId(SECTION_MARK[id]).waitFor({ timeout: 15000 });
}

async function openSettingsTab(page: Page, tab: { value: string; label: string }): Promise<void> {
  await goToSection(page, "settings");
  await page.getByTestId("settings-nav").locator(`[role="tab"][data-value="${tab.value}"]`).click();
  await page.locator(`[data-testid="settings-content"][data-section="${tab.value}"]`).waitFor({ timeout: 15000 });
}

/** "Nueva Comanda" with an order at PAYMENT_TABLE and its "Confirmar cobro" open. */
async function openChargeChoice(page: Page): Promise<void> {
  await goToSection(page, "newOrder");
  const table = page.getByTestId("table-entry").filter({ hasText: new RegExp(`^\\s*${PAYMENT_TABLE}\\s*\\d*\\s*$`) });
  await table.first().click();
  await page.locator(`[data-testid="product-card"][aria-label="${PAYMENT_PRODUCT}"]`).first().click();
  // Wide windows show the order beside the products; narrow ones keep it in a sheet.
  const pay = page.getByTestId("pay-button");
  if (await visible(pay)) await pay.click();
  else {
    await page.getByTestId("sheet-peek").click();
    await page.getByTestId("sheet-pay").click();
  }
  await page.getByTestId("payment-confirm").waitFor();
}

/** The order at PAYMENT_TABLE charged in cash with 50 € so the change shows. */
async function openPaymentDialog(page: Page): Promise<void> {
  await openChargeChoice(page);
  await page.getByTestId("charge-efectivo").click();
  const modal = page.getByTestId("payment-modal");
  await modal.waitFor();
  await modal.getByTestId("quick-cash-button").filter({ hasText: "50,00" }).click();
  await modal.getByTestId("change-line").waitFor();
}

/** Historial, then the details of its first order (the card itself on a phone, its "Detalles" button on wider screens). */
async function openOrderDetails(page: Page): Promise<void> {
  await goToSection(page, "orderHistory");
  const row = page.getByTestId("history-row").first();
  await row.waitFor({ timeout: 15000 }).catch(() => {
    throw new Error("Historial no tiene pedidos: llame a prepareScreens(server) antes del recorrido");
  });
  const details = row.getByRole("button", { name: "Detalles" });
  if (await visible(details)) await details.click();
  else await row.click();
  await page.getByTestId("order-details").waitFor({ timeout: 15000 });
}

/** Facturas AEAT once it lists the accepted invoice (a table row on wide screens, a card on a phone). */
async function openInvoices(page: Page): Promise<{ row: Locator; card: Locator }> {
  await goToSection(page, "aeatInvoices");
  const row = page.locator(`[data-testid="invoice-row"][data-number="${ACCEPTED_INVOICE}"]:visible`);
  const card = page.getByTestId("invoice-card").filter({ hasText: ACCEPTED_INVOICE });
  await row.or(card).first().waitFor({ timeout: 15000 }).catch(() => {
    throw new Error(`Facturas AEAT no muestra la factura ${ACCEPTED_INVOICE}: llame a prepareScreens(server) antes del recorrido`);
  });
  return { row, card };
}

/** Facturas AEAT, then the details of the accepted invoice (its card on a phone, its "Detalles" button on wider screens). */
async function openInvoiceDetails(page: Page): Promise<void> {
  const { row, card } = await openInvoices(page);
  if (await visible(row)) await row.getByRole("button", { name: "Detalles" }).click();
  else await card.first().click();
  await page.getByTestId("invoice-details").waitFor({ timeout: 15000 });
}

const settled = (open: (page: Page) => Promise<void>) => async (page: Page) => {
  await open(page);
  await settle(page);
};

const section = (name: string, id: SectionId): Screen => ({ name, open: settled((page) => goToSection(page, id)) });

/** Every main screen, in an order that walks them with few detours (login first). */
export const MAIN_SCREENS: readonly Screen[] = [
  { name: "Inicio de sesión", open: settled(ensureLoggedOut) },
  {
    name: "PIN",
    open: settled(async (page) => {
      await ensureLoggedOut(page);
      await userCard(page, ADMINISTRADOR).click();
      await page.getByTestId("login-pin").waitFor();
    }),
  },
  section("Inicio", "home"),
  section("Productos", "products"),
  section("Nueva Comanda", "newOrder"),
  { name: "Cobro en efectivo", open: settled(openPaymentDialog) },
  section("Historial", "orderHistory"),
  { name: "Detalles del pedido", open: settled(openOrderDetails) },
  section("Clientes", "customers"),
  { name: "Facturas AEAT", open: settled(async (page) => void (await openInvoices(page))) },
  { name: "Detalles de la factura", open: settled(openInvoiceDetails) },
  ...SETTINGS_TABS.map((tab) => ({ name: `Ajustes → ${tab.label}`, open: settled((page: Page) => openSettingsTab(page, tab)) })),
];

/** A form opened from a section: the section, then the button that opens it. */
async function openForm(page: Page, id: SectionId, opener: Locator, form: string): Promise<void> {
  await goToSection(page, id);
  await opener.first().click();
  await page.getByTestId(form).waitFor({ timeout: 15000 });
}

/**
 * Dialogs and forms beyond the main screens, for checks that look inside
 * them (accessible names, field labels); the same rules as MAIN_SCREENS.
 */
export const DIALOG_SCREENS: readonly Screen[] = [
  { name: "Confirmar cobro", open: settled(openChargeChoice) },
  {
    name: "Nuevo producto",
    open: settled((page) => openForm(page, "products", page.getByRole("button", { name: "Añadir producto" }), "product-form")),
  },
  {
    name: "Nuevo cliente",
    open: settled((page) => openForm(page, "customers", page.getByTestId("add-first-customer").or(page.getByTestId("add-customer")), "customer-form")),
  },
];
