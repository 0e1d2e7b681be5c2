import { describe, expect, it } from "vitest";
import type { AeatInvoiceState, Order } from "../../lib/types";
import { cancellationDisplay, cancellationText } from "./cancellationState";
import { badgeLook } from "./InvoiceStatusBadge";
import { invoiceDisplayState } from "./invoiceBuilder";
import { invoiceRows } from "./invoiceList";

const accepted: AeatInvoiceState = { invoiceSent: true, invoiceStatus: "accepted", invoiceNumber: "VLM2026-000003", numSerieFactura: "VLM2026-000003", csv: "A1B2C3D4E5F6G7H8" };

/** Every place an invoice's state is shown, read from one stored record. */
function shown(aeat: AeatInvoiceState) {
  const order = { id: 9, date: "2026-03-01", total: 4, status: "paid", items: [], aeat } as unknown as Order;
  return { badge: badgeLook(invoiceDisplayState(aeat)).label, row: invoiceRows([order])[0]!.status, text: cancellationText(aeat) };
}

describe("an invoice being cancelled shows one state, read from its stored record", () => {
  it.each([
    { name: "no cancellation asked", aeat: accepted, state: null, badge: "Aceptada", text: null },
    { name: "waiting for AEAT (server's store)", aeat: { ...accepted, anulacion: { estado: "pending", solicitadaEn: "2026-03-01T10:00:00Z" } }, state: "cancelling", badge: "Anulación pendiente", text: "Anulación pendiente" },
    { name: "taken by AEAT (server's store keeps 'accepted')", aeat: { ...accepted, anulacion: { estado: "accepted", solicitadaEn: "x", csv: "ANUL" } }, state: "cancelled", badge: "Anulada", text: "Anulada" },
    { name: "taken by AEAT (browser's store writes 'cancelled')", aeat: { ...accepted, invoiceStatus: "cancelled", anulacion: { estado: "accepted", solicitadaEn: "x" } }, state: "cancelled", badge: "Anulada", text: "Anulada" },
    {
      name: "refused by AEAT",
      aeat: { ...accepted, anulacion: { estado: "rejected", solicitadaEn: "x", error: "La factura ya estaba anulada" } },
      state: "cancel_rejected",
      badge: "Anulación rechazada",
      text: "Anulación rechazada: La factura ya estaba anulada",
    },
    { name: "refused without a reason", aeat: { ...accepted, anulacion: { estado: "rejected", solicitadaEn: "x" } }, state: "cancel_rejected", badge: "Anulación rechazada", text: "Anulación rechazada: AEAT no indicó el motivo" },
    // A record AEAT never took has nothing to cancel, whatever a stray field says.
    { name: "never sent", aeat: { invoiceSent: false, invoiceStatus: "pending", anulacion: { estado: "pending" } }, state: null, badge: "Pendiente", text: null },
    { name: "registration rejected", aeat: { invoiceSent: true, invoiceStatus: "rejected", anulacion: { estado: "accepted" } }, state: null, badge: "Rechazada", text: null },
  ] as { name: string; aeat: AeatInvoiceState; state: string | null; badge: string; text: string | null }[])("$name → $badge", ({ aeat, state, badge, text }) => {
    expect(cancellationDisplay(aeat)).toBe(state);
    const seen = shown(aeat);
    expect(seen.badge).toBe(badge);
    expect(seen.text).toBe(text);
    // The list's row, its badge and the details' words agree: one state, not the registration's beside it.
    if (state) expect(seen.row).toBe(state);
  });

  it("the badge's tooltip of a refused cancellation gives AEAT's reason", () => {
    const aeat = { ...accepted, anulacion: { estado: "rejected", solicitadaEn: "x", error: "Registro no encontrado" } };
    expect(badgeLook(invoiceDisplayState(aeat)).text(aeat)).toBe("Anulación rechazada: Registro no encontrado");
  });
});
