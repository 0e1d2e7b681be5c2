/**
 * Reprinting a ticket from the history: the order's plain ticket, marked as a
 * copy, through the same printer path as printing after payment. The order
 * itself is never touched.
 */
import { posLogger } from "../log";
import { connectPrinter } from "../printing/PrinterService";
import { formatPlainTicket, type TicketOrder } from "../printing/plainTicket";
import type { ThermalPrinterOptions } from "../printing/printerOptions";
import type { ToastRequest } from "../printing/printAfterPayment";

const PRINT_FAILED: ToastRequest = {
  title: "Error al imprimir ticket",
  description: "No se pudo imprimir el ticket. Por favor, intentelo de nuevo.",
  variant: "destructive",
};

export async function reprintTicket(
  order: TicketOrder,
  options: ThermalPrinterOptions | null | undefined,
  toast: (t: ToastRequest) => void,
  connect: typeof connectPrinter = connectPrinter,
): Promise<boolean> {
  const log = posLogger("OrderHistory");
  try {
    const printer = options ? await connect(options) : null;
    if (!printer) {
      log.error("Error al conectar la impresora");
      toast(PRINT_FAILED);
      return false;
    }
    await printer.printText(formatPlainTicket(order, { copy: true }));
    await printer.disconnect();
    toast({ title: "Ticket impreso", description: "Ticket impreso con exito." });
    return true;
  } catch (error) {
    log.error("Error al imprimir ticket", error);
    toast(PRINT_FAILED);
    return false;
  }
}
