/**
 * "Abrir Caja Automáticamente": once a cash sale is completed (and its ticket
 * printed, when one was asked for) the drawer opens through the printer tool.
 * How it went is part of the sale's one toast, not a toast of its own.
 */
import { posLogger } from "../log";
import type { ToastRequest } from "./printAfterPayment";
import { activePrinterTool } from "./activePrinterTool";
import { openCashDrawerOnly, type PrinterToolTransport } from "./printerTool";
import { printerFailureOf } from "./printerFailure";

export interface AutoDrawerDeps {
  tool?: () => PrinterToolTransport;
  /** Hears how the drawer went: null when it opened, else why not (for the sale's toast). */
  report?: (outcome: ToastRequest | null) => void;
}

/** Whether the drawer opens after this sale: a cash sale with the option on. */
export function drawerOpensAfter(paymentMethod: string | null | undefined, enabled: boolean): boolean {
  return enabled && paymentMethod === "efectivo";
}

/** True when the drawer was opened. Never throws: a failure is logged and reported. The sale's order goes with it. */
export async function openDrawerAfterSale(
  order: { id: number; paymentMethod?: string | null },
  enabled: boolean,
  deps: AutoDrawerDeps = {},
): Promise<boolean> {
  if (!drawerOpensAfter(order.paymentMethod, enabled)) return false;
  const log = posLogger("NewOrder");
  try {
    await openCashDrawerOnly((deps.tool ?? activePrinterTool)(), log, { orderId: order.id });
    log.info("Cash drawer opened after cash sale");
    deps.report?.(null);
    return true;
  } catch (error) {
    log.error("Error al abrir caja", error);
    deps.report?.({ title: "Error al abrir caja", description: printerFailureOf(error).message, variant: "destructive" });
    return false;
  }
}
