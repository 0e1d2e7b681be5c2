import { describe, expect, it } from "vitest";
import { badgeLook } from "./InvoiceStatusBadge";
import { invoiceDisplayState } from "./invoiceBuilder";

describe("an invoice's state as the store writes it, shown as a badge", () => {
  it.each([
    { name: "numbered, not yet taken by the bridge", aeat: { invoiceSent: false, invoiceStatus: "pending", invoiceNumber: "VLM2026-000001" }, label: "Pendiente" },
    { name: "held by the bridge (AEAT away)", aeat: { invoiceSent: false, invoiceStatus: "pending", invoiceNumber: "VLM2026-000001", incidencia: true }, label: "Pendiente" },
    { name: "accepted", aeat: { invoiceSent: true, invoiceStatus: "accepted", csv: "A1B2C3D4E5F6G7H8" }, label: "Aceptada" },
    { name: "accepted with errors", aeat: { invoiceSent: true, invoiceStatus: "accepted_with_errors", invoiceError: "Dirección incompleta" }, label: "Aceptada con errores" },
    { name: "rejected", aeat: { invoiceSent: true, invoiceStatus: "rejected", invoiceError: "NIF no identificado" }, label: "Rechazada" },
    { name: "never numbered", aeat: undefined, label: "Sin facturar" },
    { name: "cancelled (the store keeps 'accepted', the cancellation is in anulacion)", aeat: { invoiceSent: true, invoiceStatus: "accepted", anulacion: { estado: "accepted" } }, label: "Anulada" },
    { name: "cancellation waiting", aeat: { invoiceSent: true, invoiceStatus: "accepted", anulacion: { estado: "pending" } }, label: "Anulación pendiente" },
    { name: "cancellation refused", aeat: { invoiceSent: true, invoiceStatus: "accepted", anulacion: { estado: "rejected", error: "Ya anulada" } }, label: "Anulación rechazada" },
  ])("$name → $label", ({ aeat, label }) => {
    const look = badgeLook(invoiceDisplayState(aeat));
    expect(look.label).toBe(label);
    expect(look.text(aeat)).not.toBe("");
  });

  it("the tooltip says why an invoice was accepted with errors", () => {
    const aeat = { invoiceSent: true, invoiceStatus: "accepted_with_errors", invoiceError: "Dirección incompleta" };
    expect(badgeLook(invoiceDisplayState(aeat)).text(aeat)).toBe("Factura aceptada por AEAT con errores: Dirección incompleta");
  });
});
