/**
 * Prints the ticket of an order that has just been completed. The order is
 * already stored as completed before this runs; printing only reports. It runs
 * in the background after the payment dialog has closed, with one run of the
 * printer tool; a failure is a toast.
 */
import { posLogger } from "../log";
import { PrinterService } from "./PrinterService";
import { PrinterToolError } from "./printerFailure";
import type { TicketOrder } from "./plainTicket";
import type { ThermalPrinterOptions } from "../../../lib/printerOptions";
import { isInvoiceTicket } from "./invoiceSection";
import { getAppStore } from "../../../lib/store/appStore";

export interface ToastRequest {
  title: string;
  description: string;
  variant?: "default" | "success" | "destructive";
}

const PRINT_FAILED: ToastRequest = {
  title: "Error al imprimir ticket",
  description: "No se pudo imprimir el ticket. Por favor, inténtelo de nuevo.",
  variant: "destructive",
};

/** The print error with the printer tool's reason when it gave one ("La impresora no tiene papel"). */
function printFailed(error: unknown): ToastRequest {
  return error instanceof PrinterToolError ? { ...PRINT_FAILED, description: error.failure.message } : PRINT_FAILED;
}

/**
 * Runs one print job and tells the waiter how it ended: "Ticket impreso", or
 * the print error when the job found no printer (answers false) or failed.
 */
export async function reportPrint(
  log: ReturnType<typeof posLogger>,
  toast: (t: ToastRequest) => void,
  job: () => Promise<boolean>,
): Promise<boolean> {
  try {
    if (!(await job())) {
      log.error("Error al conectar la impresora");
      toast(PRINT_FAILED);
      return false;
    }
    toast({ title: "Ticket impreso", description: "Ticket impreso con éxito." });
    return true;
  } catch (error) {
    log.error("Error al imprimir ticket", error);
    toast(printFailed(error));
    return false;
  }
}

const NO_NUMBER: ToastRequest = {
  title: "Ticket sin número de factura",
  description: "La venta no tiene aún su número de factura; el ticket no se imprime. Revise el pedido en Historial.",
  variant: "destructive",
};

/**
 * Whether a sale's ticket may print: with a server or the desktop host, a paid
 * sale prints only with the invoice number the store gave it (a ticket is the
 * simplified invoice). The browser's own store prints as before.
 */
export function saleTicketPrintable(order: TicketOrder, storageMode: string): boolean {
  if (storageMode === "indexeddb" || order.status !== "paid") return true;
  return isInvoiceTicket(order.aeat);
}

/** The sale's own ticket: sent with its order, which a camarero may print once. */
export function printAfterPayment(
  order: TicketOrder,
  options: ThermalPrinterOptions | null | undefined,
  toast: (t: ToastRequest) => void,
  storageMode: string = getAppStore().state.storageMode,
): Promise<boolean> {
  const log = posLogger("NewOrder");
  if (!saleTicketPrintable(order, storageMode)) {
    log.error("Sale ticket without an invoice number not printed", { orderId: order.id });
    toast(NO_NUMBER);
    return Promise.resolve(false);
  }
  return reportPrint(log, toast, async () => {
    if (!options) return false;
    const printer = new PrinterService(options, log, undefined, { orderId: order.id });
    await printer.printOrderOnce(order);
    await printer.disconnect();
    return true;
  });
}
