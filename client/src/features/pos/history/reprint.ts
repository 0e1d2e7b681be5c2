/**
 * Reprinting a ticket from the history: the order's plain ticket, marked as a
 * copy, through the same printer path as printing after payment. The order
 * itself is never touched; a printed copy is written to the audit trail.
 */
import { posLogger } from "../log";
import { PrinterService } from "../printing/PrinterService";
import { formatPlainTicket, type TicketOrder } from "../printing/plainTicket";
import type { ThermalPrinterOptions } from "../../../lib/printerOptions";
import { reportPrint, type ToastRequest } from "../printing/printAfterPayment";
import { recordAudit } from "../../../lib/audit/auditService";
import type { AuditContext } from "../../../lib/audit/auditContext";

/**
 * One run of the printer (no separate connection test: a camarero's reprint
 * carries an encargado's authorization that only one request may spend).
 */
export function reprintTicket(
  order: TicketOrder,
  options: ThermalPrinterOptions | null | undefined,
  toast: (t: ToastRequest) => void,
  authorization?: string,
): Promise<boolean> {
  const log = posLogger("OrderHistory");
  return reportPrint(log, toast, async () => {
    if (!options) return false;
    const printer = new PrinterService(options, log, undefined, authorization ? { authorization } : undefined);
    await printer.printTextOnce(formatPlainTicket(order, { copy: true }));
    await printer.disconnect();
    return true;
  });
}

/**
 * "Ticket reimpreso": who printed a copy of which sale, in the name of the
 * signed-in user (an encargado's authorization is recorded apart). Only a
 * copy that printed is recorded.
 */
export function auditReprint(
  context: AuditContext | null,
  order: TicketOrder & { aeat?: { invoiceNumber?: unknown } | null },
  audit: typeof recordAudit = recordAudit,
): void {
  if (!context) return;
  const number = typeof order.aeat?.invoiceNumber === "string" ? order.aeat.invoiceNumber : "";
  void audit(context, "ticket_reprint", "order", {
    entityId: order.id,
    orderId: order.id,
    operationDetails: number ? `Ticket reimpreso del pedido #${order.id}, factura ${number}` : `Ticket reimpreso del pedido #${order.id}`,
    ...(number ? { newValues: { invoiceNumber: number } } : {}),
    tableNumber: order.tableNumber ?? null,
    paymentMethod: order.paymentMethod,
  });
}
