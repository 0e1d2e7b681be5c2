import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { useServerAndBrowser } from "../liveSuite";
import { openPage } from "../harness/page";
import { poll } from "../harness/poll";
import { loginWithKeypad, shot } from "./shellSession";

let gallery: Server;
let galleryOrigin: string;

/** A stand-in for the online theme gallery, on its own loopback port. */
function startGallery(): Promise<void> {
  const sunset = {
    name: "sunset-bar",
    cssVars: {
      theme: { radius: "1rem" },
      light: { background: "oklch(0.95 0.03 70)", primary: "oklch(0.6 0.18 45)" },
      dark: { background: "oklch(0.2 0.03 50)", primary: "oklch(0.75 0.16 60)" },
    },
  };
  gallery = createServer((req, res) => {
    const send = (body: unknown) => {
      res.writeHead(200, { "content-type": "application/json", "access-control-allow-origin": "*" });
      res.end(JSON.stringify(body));
    };
    if (req.url === "/r/themes/sunset-bar.json") send(sunset);
    else if (req.url === "/r/registry.json") send({ items: [{ name: "sunset-bar", label: "Sunset Bar", category: "warm" }] });
    else {
      res.writeHead(404, { "access-control-allow-origin": "*" });
      res.end();
    }
  });
  return new Promise((resolve) =>
    gallery.listen(0, "127.0.0.1", () => {
      galleryOrigin = `http://127.0.0.1:${(gallery.address() as AddressInfo).port}`;
      resolve();
    }),
  );
}

const live = useServerAndBrowser();
beforeAll(startGallery);
afterAll(() => new Promise<void>((r) => (gallery ? gallery.close(() => r()) : r())));

const sidebarShown = (page: Page) => page.getByTestId("sidebar").isVisible();
const bottomBarShown = (page: Page) => page.getByTestId("bottom-nav").isVisible();
const rootVar = (page: Page, name: string) => page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);

describe("main layout", () => {
  it("navigates the seven sections with their titles, adapts to the width, and logs out", async () => {
    const { context, page } = await openPage(live.browser, live.server.origin);
    try {
      await loginWithKeypad(page, "Ramiro", "1234");
      await shot(page, "home-1280");
      const sections: Array<[string, string]> = [
        ["products", "Productos"],
        ["newOrder", "Nueva Comanda"],
        ["orderHistory", "Historial"],
        ["customers", "Clientes"],
        ["aeatInvoices", "Facturas AEAT"],
        ["settings", "Ajustes"],
        ["home", "Inicio"],
      ];
      for (const [id, label] of sections) {
        await page.locator(`[data-testid="sidebar"] [data-section="${id}"]`).click();
        await poll(() => page.title()).toBe(`${label} - TPV El Velmor`);
        expect(await page.getByTestId("page-heading").innerText()).toBe(label);
      }

      // One navigation at each width: the bottom bar below 768 px, the side bar from there (icons only below 1024 px).
      const sidebarWidth = () => page.getByTestId("sidebar").evaluate((el) => el.getBoundingClientRect().width);
      for (const [width, sidebar, bottom, sidebarPx] of [
        [700, false, true, 0],
        [600, false, true, 0],
        [800, true, false, 64],
        [1100, true, false, 224],
      ] as const) {
        await page.setViewportSize({ width, height: 800 });
        await poll(async () => [await sidebarShown(page), await bottomBarShown(page)]).toEqual([sidebar, bottom]);
        if (sidebar) await poll(sidebarWidth, 3000).toBe(sidebarPx);
      }
      // The waiter may fold the wide side bar to icons and open it again.
      await page.getByTestId("sidebar-toggle").click();
      await poll(sidebarWidth, 3000).toBe(64);
      await page.getByTestId("sidebar-toggle").click();
      await poll(sidebarWidth, 3000).toBe(224);

      await page.setViewportSize({ width: 500, height: 800 });
      // Ajustes is in the bottom bar's "Más" menu.
      await page.getByTestId("bottom-nav-more").click();
      await page.locator('[data-testid="bottom-nav-menu"] [data-section="settings"]').click();
      await poll(() => page.title()).toBe("Ajustes - TPV El Velmor");
      await page.locator('[data-testid="bottom-nav"] [data-section="home"]').click();
      await shot(page, "home-500");
      await poll(() => page.title()).toBe("Inicio - TPV El Velmor");
      // A run on CI once found no logout button here; if it happens again, say what the page showed.
      await page.getByTestId("bottom-nav-more").click();
      const logout = page.getByTestId("bottom-nav-menu").getByRole("menuitem", { name: "Cerrar sesión" });
      await logout.waitFor({ timeout: 10000 }).catch(async (error: unknown) => {
        const dialogs = await page.locator('[role="dialog"], [role="alertdialog"]').allInnerTexts();
        const text = (await page.locator("body").innerText()).slice(0, 600);
        throw new Error(`${String(error)}\nopen dialogs: ${JSON.stringify(dialogs)}\npage: ${text}`);
      });
      await logout.click();
      await page.getByText("Selecciona tu usuario").waitFor({ timeout: 5000 });
      expect(await page.getByTestId("main-layout").count()).toBe(0);
    } finally {
      await context.close();
    }
  });
});

describe("themes", () => {
  it("switching theme and mode in Ajustes changes the root and survives a reload without a flash", async () => {
    const { context, page } = await openPage(live.browser, live.server.origin);
    try {
      await loginWithKeypad(page, "Celia", "5678");
      await page.locator('[data-testid="sidebar"] [data-section="settings"]').click();
      await page.getByRole("tab", { name: "Apariencia" }).click();
      await page.getByTestId("theme-selector").waitFor();
      const before = await rootVar(page, "--background");

      // Choosing a card previews it; "Cancelar" goes back, "Aplicar" keeps it.
      await page.getByTestId("theme-card-graphite").click();
      await poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("graphite");
      await page.getByTestId("theme-preview-bar").getByRole("button", { name: "Cancelar" }).click();
      await poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("synthwave84");
      expect(await rootVar(page, "--background")).toBe(before);
      await page.getByTestId("theme-card-graphite").click();
      await page.getByTestId("theme-preview-bar").getByRole("button", { name: "Aplicar" }).click();
      await poll(() => rootVar(page, "--background")).toBe("oklch(0.96 0 0)");

      // The sidebar's mode button steps light → dark → auto; the test's system scheme is light.
      await page.evaluate(() => localStorage.getItem("theme-mode"));
      const toggle = page.locator('[data-testid="sidebar"] [data-testid="mode-toggle"]');
      let mode = await page.evaluate(() => localStorage.getItem("theme-mode"));
      for (let i = 0; i < 3 && mode !== "dark"; i++) {
        await toggle.click();
        await poll(() => page.evaluate(() => localStorage.getItem("theme-mode"))).not.toBe(mode);
        mode = await page.evaluate(() => localStorage.getItem("theme-mode"));
      }
      expect(mode).toBe("dark");
      await poll(() => rootVar(page, "--background")).toBe("oklch(0.22 0 0)");
      expect(await page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
      await shot(page, "settings-themes");

      // On reload, capture the root before the application's code runs.
      await context.addInitScript(() => {
        document.addEventListener("readystatechange", () => {
          if (document.readyState !== "interactive") return;
          const root = document.documentElement;
          (window as unknown as { __firstPaint: unknown }).__firstPaint = {
            background: root.style.getPropertyValue("--background"),
            dark: root.classList.contains("dark"),
            theme: root.getAttribute("data-theme"),
            bodyHidden: getComputedStyle(document.body).visibility === "hidden",
          };
        });
      });
      await page.reload();
      const firstPaint = await page.evaluate(() => (window as unknown as { __firstPaint: unknown }).__firstPaint);
      expect(firstPaint).toEqual({ background: "oklch(0.22 0 0)", dark: true, theme: "graphite", bodyHidden: true });
      await page.getByText("Selecciona tu usuario").waitFor({ timeout: 15000 });
      expect(await rootVar(page, "--background")).toBe("oklch(0.22 0 0)");
      expect(await page.evaluate(() => getComputedStyle(document.body).visibility)).toBe("visible");
    } finally {
      await context.close();
    }
  });

  it("imports a theme by address and installs one from the gallery", async () => {
    const { context, page } = await openPage(live.browser, live.server.origin);
    try {
      await context.addInitScript((host) => localStorage.setItem("tpv-tweakcn-host", host), galleryOrigin);
      await page.reload();
      await loginWithKeypad(page, "Celia", "5678");
      await page.locator('[data-testid="sidebar"] [data-section="settings"]').click();
      await page.getByRole("tab", { name: "Apariencia" }).click();

      await page.getByRole("button", { name: "Importar URL" }).click();
      await page.getByTestId("theme-import-url").fill(`${galleryOrigin}/themes/sunset-bar`);
      await page.getByRole("button", { name: "Importar Tema" }).click();
      await page.getByText('Tema "sunset-bar" importado exitosamente').waitFor({ timeout: 5000 });
      await poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("sunset-bar");
      expect(await rootVar(page, "--radius")).toBe("1rem");
      expect(await page.getByTestId("theme-card-sunset-bar").isVisible()).toBe(true);

      await page.getByRole("button", { name: "Importar URL" }).click();
      await page.getByTestId("theme-import-url").fill(`${galleryOrigin}/themes/missing`);
      await page.getByRole("button", { name: "Importar Tema" }).click();
      await page.getByText("No se pudo importar el tema. Verifica la URL e inténtalo de nuevo.").waitFor({ timeout: 5000 });
      await page.keyboard.press("Escape");

      await page.getByTestId("theme-card-synthwave84").click();
      await page.getByRole("button", { name: "Aplicar" }).click();
      await page.getByRole("button", { name: "Ver TweakCN" }).click();
      await page.getByText("Se encontraron 1 temas disponibles").waitFor({ timeout: 5000 });
      await page.getByTestId("tweakcn-gallery").getByRole("button", { name: /Sunset Bar/ }).click();
      await page.getByText('"Sunset Bar" instalado correctamente').waitFor({ timeout: 5000 });
      await poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("sunset-bar");
    } finally {
      await context.close();
    }
  });
});
