/**
 * Toasts of the POS screens, through the application's toaster.
 *
 * A sale says what happened in one toast. When its ticket is being printed,
 * or the cash drawer opens after it, the sale's toast waits for their reports
 * (the ticket's through `notify`, the drawer's through `reportToSale`) and
 * shows them as one; a printer that never answers lets it show on its own.
 */
import { notify as showToast, type ToastRequest } from "../../ui/toast";

export type PosToast = ToastRequest;

/** How long a sale's toast waits for each report it expects. */
export const PRINT_REPORT_WAIT_MS = 8000;

interface HeldSale {
  toast: PosToast;
  timer: ReturnType<typeof setTimeout>;
  /** Reports still to come (the ticket, the drawer). */
  waiting: number;
}

let held: HeldSale | null = null;

export function notify(toast: PosToast): void {
  if (held) {
    addToSale(toast);
    return;
  }
  showToast(toast);
}

/**
 * How the drawer went after a sale: null when it opened (nothing to add), or
 * why it did not. Joins the sale's toast while it waits; on its own otherwise.
 */
export function reportToSale(report: PosToast | null): void {
  if (held) addToSale(report);
  else if (report) showToast(report);
}

/**
 * The one toast of a sale. `waitFor`: whether the ticket is being printed
 * (true/false), or how many reports will follow (the ticket, the drawer); the
 * toast is held until they arrive and shown with them.
 */
export function announceSale(toast: PosToast, waitFor: boolean | number): void {
  if (held) {
    // A sale still waiting for its reports shows as it is before the next one.
    const previous = held.toast;
    releaseHeld();
    showToast(previous);
  }
  const waiting = typeof waitFor === "number" ? waitFor : waitFor ? 1 : 0;
  if (waiting <= 0) {
    showToast(toast);
    return;
  }
  const timer = setTimeout(() => {
    if (held?.timer !== timer) return;
    const late = held.toast;
    held = null;
    showToast(late);
  }, PRINT_REPORT_WAIT_MS * waiting);
  held = { toast, timer, waiting };
}

function addToSale(report: PosToast | null) {
  const sale = held!;
  if (report) sale.toast = withFollowUp(sale.toast, report);
  sale.waiting -= 1;
  if (sale.waiting > 0) return;
  releaseHeld();
  showToast(sale.toast);
}

function releaseHeld() {
  if (held) clearTimeout(held.timer);
  held = null;
}

/**
 * The sale's toast with what came after it (the ticket printed, or why not).
 * A reason already told (the ticket and the drawer failing on the same
 * printer) is not told twice.
 */
export function withFollowUp(sale: PosToast, followUp: PosToast): PosToast {
  const failed = followUp.variant === "destructive";
  const told = failed && followUp.description && sale.description?.includes(followUp.description);
  const extra = failed && followUp.description && !told ? `${followUp.title}: ${followUp.description}` : followUp.title;
  const description = [sale.description, withStop(extra)].filter(Boolean).join(" ");
  return { ...sale, description, variant: failed || sale.variant === "destructive" ? "destructive" : sale.variant };
}

function withStop(text: string): string {
  return /[.!?]$/.test(text) ? text : `${text}.`;
}
