import { describe, expect, it, vi } from "vitest";
import type { AuditContext } from "../../../lib/audit/auditContext";
import { auditReprint } from "./reprint";

const context: AuditContext = { userId: 2, userName: "Celia", businessNif: "B41872508" };
const order = { id: 7, date: "2026-06-10", tableNumber: 4, status: "paid", paymentMethod: "tarjeta", total: 12.5, items: [] };

describe("the audit entry of a reprinted ticket", () => {
  it.each([
    ["with its invoice number", { ...order, aeat: { invoiceNumber: "VLM2026-000042" } }, "Ticket reimpreso del pedido #7, factura VLM2026-000042", { newValues: { invoiceNumber: "VLM2026-000042" } }],
    ["without one", order, "Ticket reimpreso del pedido #7", {}],
  ])("%s", (_name, printed, details, extra) => {
    const audit = vi.fn(async () => {});
    auditReprint(context, printed, audit);
    expect(audit).toHaveBeenCalledWith(context, "ticket_reprint", "order", {
      entityId: 7,
      orderId: 7,
      operationDetails: details,
      ...extra,
      tableNumber: 4,
      paymentMethod: "tarjeta",
    });
  });

  it("nobody signed in: nothing is written", () => {
    const audit = vi.fn(async () => {});
    auditReprint(null, order, audit);
    expect(audit).not.toHaveBeenCalled();
  });
});
