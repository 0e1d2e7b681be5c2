/**
 * Every screen at the three widths the bar uses: the counter (1280 × 800),
 * the tablet (820 × 1180) and the phone (390 × 844). One page walks all main
 * screens at each width and no page may be wider than its window; the
 * navigation, the payment dialog and the sale's toast are checked where each
 * can fail: the phone's bottom bar and its "Más" menu, the tablet's folded
 * side bar with its logout uncovered, the keypad and the answers inside the
 * phone's window, the toast clear of the table strip.
 */
import { beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { closeDialogs, goToSection, MAIN_SCREENS, prepareScreens, settle } from "../harness/screens";
import { afterRender, logIn, openPage } from "../harness/page";
import { poll } from "../harness/poll";
import { useServerAndBrowser } from "../liveSuite";
import { importOrders, invoke, paidOrder } from "../manager/managerSession";
import { productTile, tableButton } from "../pos/posSession";
import { readOverflow } from "./overflow";
import { boxOf, coveredBy, insideWindow, overlaps, type Box } from "./boxes";

const live = useServerAndBrowser();

interface Width {
  name: string;
  width: number;
  height: number;
}

const COUNTER: Width = { name: "mostrador", width: 1280, height: 800 };
const TABLET: Width = { name: "tableta", width: 820, height: 1180 };
const PHONE: Width = { name: "móvil", width: 390, height: 844 };
const WIDTHS = [COUNTER, TABLET, PHONE];

/** The longest name of the seed catalogue, sold most so "Más vendido" has to show it whole. */
const BEST_SELLER = "Café con leche y hielo";
const LONG_CUSTOMER = "Distribuciones Hosteleras del Guadalquivir Sociedad Limitada";

/** Screenshots of each screen go to /tmp/widths-<ancho>-<pantalla>.png when TPV_WIDTHS_SHOTS is set. */
const shots = !!process.env.TPV_WIDTHS_SHOTS;
async function shot(page: Page, name: string): Promise<void> {
  if (shots) await page.screenshot({ path: `/tmp/widths-${name.normalize("NFD").replace(/[^\w]+/g, "-")}.png` });
}

let page: Page;

beforeAll(async () => {
  await prepareScreens(live.server);
  const lastHour = new Date(Date.now() - 1800_000).toISOString();
  await importOrders(live.server, [paidOrder(900101, lastHour, [{ name: BEST_SELLER, price: 3, quantity: 6, category: "Cafés" }], 4)]);
  const now = new Date().toISOString();
  await invoke(live.server, "create_customer", {
    customer: {
      id: 0,
      cifNif: "B41872508",
      nombreFiscal: LONG_CUSTOMER,
      nombreComercial: "Hostelería Guadalquivir",
      direccion: "Calle Betis 12",
      codigoPostal: "41010",
      poblacion: "Sevilla",
      telefono: "954000000",
      email: "pedidos@hosteleria-guadalquivir.es",
      activo: true,
      createdAt: now,
    },
  });
  // One page for the whole file: each width is a resize of it, as a tablet turned or a window narrowed.
  ({ page } = await openPage(live.browser, live.server.origin, { ...COUNTER, storageMode: "http" }));
  // Without motion each screen is still at once, and the walk measures the layout it settles in.
  await page.emulateMedia({ reducedMotion: "reduce" });
  await logIn(page);
});

async function resize(target: Width): Promise<void> {
  await page.setViewportSize({ width: target.width, height: target.height });
  // The layout follows the window once its resize has settled.
  await poll(() => page.evaluate(() => window.innerWidth)).toBe(target.width);
  await poll(() => page.evaluate((w) => (w < 768 ? !!document.querySelector('[data-testid="bottom-nav"]') : !!document.querySelector('[data-testid="sidebar"]')), target.width)).toBe(true);
}

/** What the walk found on one screen that does not fit: empty when it fits. */
async function misfits(screen: string, target: Width): Promise<string[]> {
  const found: string[] = [];
  const overflow = await readOverflow(page);
  if (overflow.scrollWidth > overflow.innerWidth) {
    const who = overflow.offenders.map((o) => `${o.element} [${o.left}…${o.right}] «${o.text}»`).join("; ") || "ningún elemento visible";
    found.push(`${target.width} px, ${screen}: la página mide ${overflow.scrollWidth} px; sobresale: ${who}`);
  }
  return found;
}

/** "Más vendido" shows the whole name: nothing cut by an ellipsis or hidden below the card. */
async function bestSellerWhole(target: Width): Promise<string[]> {
  const value = page.getByTestId("figure-best-value");
  await poll(() => value.innerText()).toBe(BEST_SELLER);
  const cut = await value.evaluate((el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1);
  return cut ? [`${target.width} px, Inicio: «Más vendido» no muestra entero «${BEST_SELLER}»`] : [];
}

/** Each audit entry is a card on the phone (the operation under the time) and a row on wider screens. */
async function auditShape(target: Width): Promise<string[]> {
  const row = page.getByTestId("audit-row").first();
  await row.waitFor();
  const time = await boxOf(row.getByTestId("audit-row-time"));
  const badge = await boxOf(row.getByTestId("audit-op-badge"));
  const stacked = badge.top >= time.bottom - 1;
  const wantCards = target.width < 768;
  if (stacked === wantCards) return [];
  return [`${target.width} px, Auditoría: las entradas ${wantCards ? "no son tarjetas" : "no están en filas"}`];
}

/** Customers are cards on the phone: no column headings, the name on its own line above the NIF. */
async function customersShape(target: Width): Promise<string[]> {
  const row = page.getByTestId("customer-row").filter({ hasText: LONG_CUSTOMER });
  await row.waitFor();
  const headingsShown = await page.getByTestId("customers-table").locator("thead").isVisible();
  if (target.width < 640 && headingsShown) return [`${target.width} px, Clientes: la tabla no se ha convertido en tarjetas`];
  if (target.width >= 640 && !headingsShown) return [`${target.width} px, Clientes: faltan los encabezados de la tabla`];
  return [];
}

/** The cash entry's keypad and its answers are inside the window and not under anything (a sticky footer, the bottom bar). */
async function paymentReachable(target: Width): Promise<string[]> {
  const modal = page.getByTestId("payment-modal");
  const controls: Array<[string, Locator]> = [
    ...["1", "5", "0"].map((key): [string, Locator] => [`tecla ${key}`, modal.getByTestId(`key-${key}`)]),
    ["Cancelar", modal.getByRole("button", { name: "Cancelar" })],
    ["Confirmar", modal.getByTestId("payment-confirm-button")],
  ];
  const found: string[] = [];
  for (const [name, control] of controls) {
    const box = await boxOf(control);
    if (!insideWindow(box, target)) found.push(`${target.width}×${target.height}, cobro: «${name}» queda fuera de la ventana (${JSON.stringify(box)})`);
    else {
      const cover = await coveredBy(control);
      if (cover) found.push(`${target.width}×${target.height}, cobro: «${name}» está tapado por ${cover}`);
    }
  }
  return found;
}

const EXTRA_CHECKS: Record<string, (target: Width) => Promise<string[]>> = {
  Inicio: bestSellerWhole,
  Clientes: customersShape,
  "Cobro en efectivo": paymentReachable,
  "Ajustes → Auditoría": auditShape,
};

describe("every width", () => {
  it("the finder names what sticks out, and leaves alone what scrolls inside its own box", async () => {
    await resize(COUNTER);
    await goToSection(page, "home");
    const place = (html: string) =>
      page.evaluate((markup) => {
        const holder = document.createElement("div");
        holder.id = "widths-probe";
        holder.innerHTML = markup;
        document.querySelector("main")!.appendChild(holder);
      }, html);
    const remove = () => page.evaluate(() => document.getElementById("widths-probe")?.remove());

    await place('<div class="flex"><span data-testid="too-wide" style="display:block;flex:none;width:1500px;height:10px"></span></div>');
    const wide = await readOverflow(page);
    await remove();
    expect(wide.scrollWidth).toBeGreaterThan(wide.innerWidth);
    expect(wide.offenders[0]?.element).toContain("too-wide");

    await place('<div style="overflow-x:auto"><span style="display:block;width:1500px;height:10px"></span></div>');
    const scrolled = await readOverflow(page);
    await remove();
    expect(scrolled).toEqual({ scrollWidth: COUNTER.width, innerWidth: COUNTER.width, offenders: [] });
  });

  it("no screen is wider than the counter's, the tablet's or the phone's window, and each keeps its shape", async () => {
    const found: string[] = [];
    for (const target of WIDTHS) {
      await resize(target);
      for (const screen of MAIN_SCREENS) {
        const started = Date.now();
        await screen.open(page);
        if (shots) console.log(`${target.width} ${screen.name}: ${Date.now() - started} ms`);
        found.push(...(await misfits(screen.name, target)));
        const extra = EXTRA_CHECKS[screen.name];
        if (extra) found.push(...(await extra(target)));
        await shot(page, `${target.width}-${screen.name}`);
      }
      await closeDialogs(page);
    }
    expect(found).toEqual([]);
  }, 240000);

  it("the phone's bottom bar holds five sections and «Más», all inside the window; «Más» opens the rest from the keyboard", async () => {
    await resize(PHONE);
    await goToSection(page, "home");
    const bar = page.getByTestId("bottom-nav");
    const items = bar.locator(":scope > button, :scope > a");
    const count = await items.count();
    expect(count).toBeLessThanOrEqual(6);
    const sections = await bar.locator("[data-section]").evaluateAll((els) => els.map((el) => el.getAttribute("data-section")));
    // The waiter's screens come first.
    expect(sections.slice(0, 2)).toEqual(["newOrder", "orderHistory"]);
    for (let i = 0; i < count; i++) {
      const item = items.nth(i);
      const box = await boxOf(item);
      expect(insideWindow(box, PHONE), `elemento ${i} de la barra: ${JSON.stringify(box)}`).toBe(true);
      expect((await item.evaluate((el) => (el.getAttribute("aria-label") ?? (el as HTMLElement).innerText).trim())).length).toBeGreaterThan(0);
    }

    // "Más" from the keyboard: the rest of the sections and the logout, each named.
    const more = page.getByTestId("bottom-nav-more");
    expect(await more.getAttribute("aria-label")).toMatch(/^Más/);
    await more.focus();
    await page.keyboard.press("Enter");
    const menu = page.getByTestId("bottom-nav-menu");
    await menu.waitFor();
    await shot(page, "390-menu-mas");
    const inMenu = await menu.getByRole("menuitem").allInnerTexts();
    expect(inMenu.map((t) => t.trim())).toEqual(["Facturas AEAT", "Ajustes", "Cerrar sesión"]);
    const menuBox = await boxOf(menu);
    expect(insideWindow(menuBox, PHONE), `menú «Más»: ${JSON.stringify(menuBox)}`).toBe(true);
    // The arrow keys walk the items and Enter opens one.
    await poll(() => page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("menuitem");
    await page.keyboard.press("ArrowDown");
    await poll(() => page.evaluate(() => document.activeElement?.textContent?.trim())).toBe("Ajustes");
    await page.keyboard.press("Enter");
    await page.getByTestId("section-settings").waitFor();
    await poll(() => page.getByTestId("page-heading").innerText()).toBe("Ajustes");
    await poll(() => menu.count()).toBe(0);
  });

  it("below 1024 px the side bar keeps to icons and its logout is never under the order's bar; from 1024 px it shows the names", async () => {
    for (const target of [TABLET, { name: "tableta apaisada", width: 1000, height: 700 }, COUNTER]) {
      await resize(target);
      await goToSection(page, "newOrder");
      await tableButton(page, "Mesa 5").click();
      await productTile(page, "Café solo").click();
      const sidebar = page.getByTestId("sidebar");
      const iconsOnly = target.width < 1024;
      await poll(() => sidebar.getAttribute("data-collapsed")).toBe(String(iconsOnly));
      const width = (await boxOf(sidebar)).right - (await boxOf(sidebar)).left;
      expect(width, `ancho de la barra lateral a ${target.width} px`).toBe(iconsOnly ? 64 : 224);
      if (iconsOnly) await page.getByTestId("sheet-peek").waitFor();
      await afterRender(page);
      await shot(page, `${target.width}-barra-lateral`);
      const logout = page.getByTestId("sidebar-logout");
      expect(await logout.getAttribute("aria-label").then((l) => l ?? logout.innerText())).toContain("Cerrar sesión");
      expect(insideWindow(await boxOf(logout), target)).toBe(true);
      expect(await coveredBy(logout), `«Cerrar sesión» a ${target.width} px`).toBeNull();
    }
  });

  it("a long form's dialog scrolls its body and keeps its buttons in sight on the phone", async () => {
    await resize(PHONE);
    await goToSection(page, "customers");
    await page.getByTestId("add-customer").click();
    const form = page.getByTestId("customer-form");
    await form.waitFor();
    const body = page.getByTestId("modal-body");
    // The form is longer than the phone's window: its body scrolls, the buttons do not move with it.
    expect(await body.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    for (const button of [page.getByTestId("save-customer"), page.getByTestId("modal-footer").getByRole("button", { name: "Cancelar" })]) {
      expect(insideWindow(await boxOf(button), PHONE)).toBe(true);
      expect(await coveredBy(button)).toBeNull();
    }
    // The last field scrolled into view is not under the footer.
    const last = page.getByTestId("customer-field-activo");
    await last.scrollIntoViewIfNeeded();
    expect(await coveredBy(last)).toBeNull();
    await shot(page, "390-formulario-de-cliente");
    await closeDialogs(page);
  });

  it("the sale's toast leaves the table strip and the navigation in sight", async () => {
    // A table of its own at each width: its debt mark is then new in the strip.
    for (const [target, table] of [[COUNTER, "Mesa 9"], [TABLET, "Mesa 8"], [PHONE, "Mesa 6"]] as const) {
      await resize(target);
      await goToSection(page, "newOrder");
      // The last sale's updates from the server are in before a new order starts.
      await settle(page);
      await tableButton(page, table).click();
      await productTile(page, "Café solo").click();
      await tableButton(page, table).getByTestId("table-badge").waitFor();
      // Below 1024 px the order is in its sheet, opened from the peek bar.
      if (target.width < 1024) {
        await page.getByTestId("sheet-peek").click();
        await page.getByTestId("sheet-pay").click();
      } else await page.getByTestId("pay-button").click();
      await page.getByTestId("charge-pagar_luego").or(page.getByTestId("payment-confirm").getByRole("button", { name: "Pagar luego", exact: true })).first().click();
      await page.getByTestId("ticket-question").getByRole("button", { name: "No, gracias" }).click();
      const toast = page.getByTestId("toast").last();
      await toast.waitFor();
      await closeDialogs(page);
      const toastBox = await boxOf(toast);
      const keep: Array<[string, Locator]> = [
        ["la fila de mesas", page.getByTestId("table-strip")],
        ["la barra inferior", page.getByTestId("bottom-nav")],
        ["la barra lateral", page.getByTestId("sidebar")],
        ["«Ver Pedido»", page.getByTestId("sheet-peek")],
      ];
      await shot(page, `${target.width}-aviso-de-venta`);
      for (const [name, locator] of keep) {
        if (!(await locator.isVisible())) continue;
        const box: Box = await boxOf(locator);
        expect(overlaps(toastBox, box), `${target.width} px: el aviso ${JSON.stringify(toastBox)} tapa ${name} ${JSON.stringify(box)}`).toBe(false);
      }
      expect(insideWindow(toastBox, target)).toBe(true);
      // The sale is the table's debt: its mark is in the strip.
      await page.locator(`[data-testid="table-debt"][data-table="${table}"]`).waitFor();
      await page.getByTestId("toast").getByRole("button", { name: "Cerrar" }).first().click({ timeout: 2000 }).catch(() => undefined);
    }
  });
});
