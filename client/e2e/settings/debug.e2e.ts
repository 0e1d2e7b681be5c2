/**
 * The debug aids where the installation file turns them on (as the
 * development server serves it): the "Test" user, the badge, the
 * demonstration-data panel in "General" and the 43 demonstration entries of
 * the audit viewer next to the stored ones.
 */
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { AuditLog } from "../../src/core/types";
import { useServerAndBrowser } from "../liveSuite";
import { eventually, loginWithKeypad, openFresh } from "../shell/shellSession";

const live = useServerAndBrowser();

async function storedAudit(): Promise<AuditLog[]> {
  const res = await fetch(`${live.server.origin}/api/invoke/get_audit_logs`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ filter: { limit: 1000 } }),
  });
  return (await res.json()) as AuditLog[];
}

const shownIds = (page: Page) => page.getByTestId("audit-row").evaluateAll((rows) => rows.map((r) => Number((r as HTMLElement).dataset.entryId)));

describe("debug mode from the installation file", () => {
  it("offers Test, the demo data panel and the demonstration audit entries", async () => {
    const { context, page } = await openFresh(live.browser, live.server.origin, { storageMode: "http", debug: true });
    try {
      await eventually(() => page.getByTestId("login-user-name").allInnerTexts(), 20000).toEqual(["Test", "Ramiro", "Celia"]);
      expect(await page.getByText("DEBUG MODE").isVisible()).toBe(true);
      await loginWithKeypad(page, "Test", "0000");

      await page.locator('[data-section="settings"]:visible').first().click();
      const panel = page.locator("section").filter({ has: page.getByRole("heading", { name: "Datos de Demostración" }) });
      await panel.waitFor();
      expect(await panel.getByText("Carga datos de ejemplo para pruebas y capturas de pantalla (Kit Digital)").isVisible()).toBe(true);
      const counters = await panel.locator(".grid > div").allInnerTexts();
      expect(counters.map((t) => t.replace(/\s+/g, " ").trim())).toEqual(["8 Clientes", "12 Pedidos", "9 Facturados"]);

      // Load: the confirmation lists what comes, then the message of the run.
      await page.getByTestId("demo-load").click();
      const confirm = page.getByRole("dialog", { name: "Cargar datos de demostración" });
      await confirm.waitFor();
      expect(await confirm.getByText("Se cargarán los siguientes datos de ejemplo:").isVisible()).toBe(true);
      expect((await confirm.locator("li").allInnerTexts()).map((t) => t.trim())).toEqual([
        "• 8 clientes con datos fiscales",
        "• 12 pedidos históricos",
        "• 6 facturas aceptadas por AEAT",
        "• 2 facturas pendientes",
        "• 1 facturas rechazadas",
        "• 3 pedidos sin facturar",
      ]);
      await confirm.getByRole("button", { name: "Cargar Datos" }).click();
      await eventually(() => page.getByTestId("demo-data-message").innerText()).toContain("Datos cargados: 8 clientes, 12 pedidos");
      expect(await confirm.count()).toBe(0);

      await page.getByTestId("demo-clear").click();
      const clear = page.getByRole("dialog", { name: "Limpiar datos" });
      await clear.getByText("¿Estás seguro de que quieres eliminar todos los datos de demostración? Esta acción no se puede deshacer.").waitFor();
      await clear.getByRole("button", { name: "Eliminar Datos" }).click();
      await eventually(() => page.getByTestId("demo-data-message").innerText()).toContain("Datos de demostración eliminados");

      // The viewer adds the 43 demonstration entries to the stored ones.
      await page.getByRole("tab", { name: "Auditoría" }).click();
      const stored = await storedAudit();
      expect(stored.length).toBeGreaterThan(0);
      expect(stored.some((e) => e.id >= 90000 && e.id < 90043)).toBe(false);
      await eventually(() => page.getByTestId("audit-row").count()).toBe(stored.length + 43);
      const ids = await shownIds(page);
      for (let id = 90000; id < 90043; id++) expect(ids).toContain(id);
      expect(ids.filter((id) => id < 90000)).toEqual(stored.map((e) => e.id));
      // Test's own login is stored with user id 0.
      expect(stored.filter((e) => e.operationType === "login").map((e) => [e.userId, e.userName])).toEqual([[0, "Test"]]);
      expect(Number(await page.getByTestId("audit-count-errors").locator("div").nth(1).innerText())).toBeGreaterThanOrEqual(1);
    } finally {
      await context.close();
    }
  });
});
