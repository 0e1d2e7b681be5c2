import { describe, expect, it } from "vitest";
import { describeOperation, operationStyle, type DescribedEntry } from "./auditVocabulary";

const json = (value: unknown) => JSON.stringify(value);

describe("invoices, reprints and settings as the bar names them", () => {
  it.each<[string, DescribedEntry, string]>([
    ["an invoice the store issued", { operationType: "invoice_issue", operationDetails: "Factura emitida VLM2026-000123", newValues: json({ invoiceNumber: "VLM2026-000123" }) }, "Factura emitida VLM2026-000123"],
    ["an invoice known only from its text", { operationType: "invoice_issue", operationDetails: "Factura emitida VLM2026-000007" }, "Factura emitida VLM2026-000007"],
    ["an invoice without a number", { operationType: "invoice_issue" }, "Factura emitida"],
    ["a reprinted ticket", { operationType: "ticket_reprint", operationDetails: "Ticket reimpreso del pedido #5" }, "Ticket reimpreso"],
    ["a corrected invoice", { operationType: "invoice_correction" }, "Factura subsanada"],
    [
      "the fiscal settings the store changed",
      { operationType: "settings_change", operationDetails: "Ajustes fiscales cambiados: entorno producción → pruebas" },
      "Ajustes fiscales cambiados",
    ],
    [
      "the printer settings",
      { operationType: "settings_change", operationDetails: "Ajustes de impresión cambiados: impresora //COM3 → tcp://127.0.0.1:9100" },
      "Ajustes de impresión cambiados",
    ],
    ["an old fiscal settings entry", { operationType: "settings_change", operationDetails: "Datos fiscales: NIF B1, Bar, serie VLM, IVA 21 %, entorno test" }, "Ajustes fiscales cambiados"],
    ["the terminal's IVA entry", { operationType: "settings_change", operationDetails: "taxRate", oldValues: "21", newValues: "10" }, "IVA cambiado: 21 % → 10 %"],
    ["a rate with decimals", { operationType: "settings_change", operationDetails: "taxRate", oldValues: "21", newValues: "7.5" }, "IVA cambiado: 21 % → 7,5 %"],
    ["the cash drawer switch", { operationType: "settings_change", operationDetails: "autoOpenCashDrawer", oldValues: "false", newValues: "true" }, "Apertura automática del cajón: no → sí"],
    ["the storage mode", { operationType: "settings_change", operationDetails: "storageMode", oldValues: '"indexeddb"', newValues: '"http"' }, "Almacenamiento cambiado: este navegador → servidor"],
    ["a settings entry that says nothing", { operationType: "settings_change" }, "Ajustes cambiados"],
  ])("%s → %s", (_name, entry, text) => {
    expect(describeOperation(entry)).toBe(text);
  });

  it.each(["invoice_issue", "ticket_reprint", "invoice_correction"])("%s has a Spanish name and a category", (op) => {
    expect(operationStyle(op).label).not.toBe(op);
    expect(operationStyle(op).category).toBe("order");
  });
});
