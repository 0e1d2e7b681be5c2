/**
 * Reprinting a ticket from the history: the order's plain ticket, marked as a
 * copy, through the same printer path as printing after payment. The order
 * itself is never touched.
 */
import { posLogger } from "../log";
import { connectPrinter } from "../printing/PrinterService";
import { formatPlainTicket, type TicketOrder } from "../printing/plainTicket";
import type { ThermalPrinterOptions } from "../printing/printerOptions";
import { reportPrint, type ToastRequest } from "../printing/printAfterPayment";

export function reprintTicket(
  order: TicketOrder,
  options: ThermalPrinterOptions | null | undefined,
  toast: (t: ToastRequest) => void,
  connect: typeof connectPrinter = connectPrinter,
): Promise<boolean> {
  return reportPrint(posLogger("OrderHistory"), toast, async () => {
    const printer = options ? await connect(options) : null;
    if (!printer) return false;
    await printer.printText(formatPlainTicket(order, { copy: true }));
    await printer.disconnect();
    return true;
  });
}
