/**
 * Registrations and cancellations that do not happen at the moment of the
 * sale, in Chromium against tpv-server (storage mode "http") and a real
 * aeat-bridge with its simulated AEAT: with "Envio automatico" switched off a
 * paid order waits unregistered until staff emit it from "Facturas AEAT" as a
 * full invoice to a chosen customer; a cancellation AEAT cannot take yet waits
 * as "Anulación pendiente", outlasts the bridge going away, and reads
 * "Anulada" once the bridge is back and has sent it.
 */
import { describe, expect, it } from "vitest";
import { startServer } from "../server";
import { bridgeRecords, poll, serverApi, startBridge, storedOrder, watchAltas } from "./fiscalHarness";
import {
  cashSale,
  configureFiscal,
  confirmCancellation,
  detailsState,
  GIRALDA,
  login,
  NIF,
  numberOf,
  openDetails,
  rowState,
  section,
  setAutoSend,
  storedAutoSend,
  useTillBrowser,
} from "./tillSession";

const tills = useTillBrowser("the deferred-invoice suite", { printer: false });

describe.skipIf(!tills.ready)("invoices registered or cancelled after the sale", () => {
  it("with automatic sending off (still off after a reload) a paid order waits unregistered; its details emit it as an F1 to the chosen customer", async () => {
    const server = await startServer({ staticDir: process.env.TPV_E2E_STATIC });
    const bridge = await startBridge({ origin: server.origin, waitSeconds: 1, holdSeconds: 10 });
    const till = await tills.openTill(server);
    const page = till.page;
    try {
      await serverApi(server, "POST", "/api/customers", GIRALDA);
      await login(page, server);
      await configureFiscal(page, bridge);
      await setAutoSend(page, false);
      // The choice outlives a restart of the page.
      await login(page, server);
      await section(page, "settings");
      await page.getByRole("tab", { name: "VERI*FACTU" }).click();
      expect(await page.getByTestId("aeat-auto-send").getAttribute("data-checked")).toBeNull();
      expect(await storedAutoSend(page)).toBe(false);

      const altas = watchAltas(page);
      await cashSale(page, "Mesa 2", "No, gracias");
      await section(page, "aeatInvoices");
      // Numbered at completion, but nothing goes to AEAT: the automatic send would have left after 500 ms.
      await poll(() => rowState(page, numberOf(1))).toBe("not_invoiced");
      await new Promise((r) => setTimeout(r, 1500));
      expect(altas).toEqual([]);
      expect(await rowState(page, numberOf(1))).toBe("not_invoiced");
      expect(await bridgeRecords(bridge, numberOf(1), NIF)).toEqual([]);

      await openDetails(page, numberOf(1));
      const select = page.getByTestId("details-customer-select");
      expect(await select.inputValue()).toBe("");
      await select.selectOption({ label: `${GIRALDA.nombreFiscal} — ${GIRALDA.cifNif}` });
      const emit = page.getByTestId("details-emit");
      expect((await emit.innerText()).trim()).toBe("Emitir Factura");
      await poll(() => emit.isEnabled()).toBe(true);
      await emit.click();

      await poll(() => rowState(page, numberOf(1)), 30000).toBe("accepted");
      expect(altas).toHaveLength(1);
      expect(altas[0]!.RegistroFactura[0]).toMatchObject({
        TipoFactura: "F1",
        IDFactura: { NumSerieFactura: numberOf(1) },
        Destinatarios: { IDDestinatario: [{ NombreRazon: GIRALDA.nombreFiscal, NIF: GIRALDA.cifNif }] },
        Importe: { TotalFactura: 2.5 },
      });
      const [registro] = await bridgeRecords(bridge, numberOf(1), NIF);
      expect(registro).toMatchObject({ NumSerieFactura: numberOf(1), EstadoRegistro: expect.stringMatching(/^(Correcto|AceptadoConErrores)$/) });
      await poll(async () => (await storedOrder(server, numberOf(1)))?.aeat).toMatchObject({
        invoiceStatus: "accepted",
        tipoFactura: "F1",
        customer: { cifNif: GIRALDA.cifNif, nombreFiscal: GIRALDA.nombreFiscal },
      });

      await openDetails(page, numberOf(1));
      expect(await page.getByTestId("details-type").innerText()).toBe("F1 - Factura completa");
      expect(await page.getByTestId("details-customer").innerText()).toContain(`NIF: ${GIRALDA.cifNif}`);
      expect(await till.errorToasts()).toEqual([]);
    } finally {
      await page.context().close();
      await bridge.stop();
      await server.stop();
    }
  }, 120000);

  it("a cancellation AEAT cannot take yet shows 'Anulación pendiente', outlasts the bridge going away and a reload, and ends 'Anulada' once the bridge is back", async () => {
    const server = await startServer({ staticDir: process.env.TPV_E2E_STATIC });
    // AEAT asks for 10 s between submissions; the bridge answers within 2 s, so the cancellation right after the sale is queued.
    const bridge = await startBridge({ origin: server.origin, waitSeconds: 10, holdSeconds: 2 });
    const till = await tills.openTill(server);
    const page = till.page;
    const reopenList = async () => {
      await section(page, "newOrder");
      await section(page, "aeatInvoices");
    };
    try {
      await configureFiscal(page, bridge);
      await cashSale(page, "Mesa 8", "No, gracias");
      await section(page, "aeatInvoices");
      await poll(() => rowState(page, numberOf(1)), 30000).toBe("accepted");

      await openDetails(page, numberOf(1));
      await confirmCancellation(page);
      await poll(() => detailsState(page)).toBe("cancelling");
      expect(await page.getByTestId("invoice-details").getByTestId("invoice-badge").innerText()).toContain("Anulación pendiente");
      await poll(() => page.getByTestId("toast").filter({ hasText: "Anulación pendiente" }).count()).toBe(1);
      await page.keyboard.press("Escape");
      expect(await rowState(page, numberOf(1))).toBe("cancelling");
      const [queued] = await bridgeRecords(bridge, numberOf(1), NIF);
      expect(queued!.Anulacion).toMatchObject({ EstadoRegistro: "PENDIENTE" });

      // The bridge goes away: the list says so and the cancellation stays pending, also after a reload.
      await bridge.stop();
      await reopenList();
      await poll(() => page.getByTestId("aeat-offline").count()).toBe(1);
      expect(await rowState(page, numberOf(1))).toBe("cancelling");
      await login(page, server);
      await section(page, "aeatInvoices");
      await poll(() => rowState(page, numberOf(1))).toBe("cancelling");
      expect((await storedOrder(server, numberOf(1)))?.aeat).toMatchObject({ invoiceStatus: "accepted", anulacion: { estado: "pending" } });

      // Back again: the bridge sends what it queued, and the list's connection test finds it accepted.
      await bridge.start();
      await poll(async () => {
        await reopenList();
        return rowState(page, numberOf(1));
      }, 40000).toBe("cancelled");
      expect(await page.getByTestId("aeat-offline").count()).toBe(0);
      const [registro] = await bridgeRecords(bridge, numberOf(1), NIF);
      expect(registro).toMatchObject({ EstadoRegistro: "Anulada", Anulacion: { EstadoRegistro: expect.stringMatching(/^(Correcto|AceptadoConErrores)$/) } });
      await poll(async () => (await storedOrder(server, numberOf(1)))?.aeat).toMatchObject({ invoiceStatus: "cancelled", anulacion: { estado: "accepted" } });
      await openDetails(page, numberOf(1));
      expect(await page.getByTestId("invoice-details").getByTestId("invoice-badge").innerText()).toContain("Anulada");
      expect(await page.getByTestId("details-cancel").count()).toBe(0);
    } finally {
      await page.context().close();
      await bridge.stop();
      await server.stop();
    }
  }, 150000);
});
