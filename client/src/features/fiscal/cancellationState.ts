/**
 * The one state a cancelled (or being cancelled) invoice shows, everywhere it
 * is shown: read from the stored record each time, never kept aside, so the
 * list, the details and the history cannot disagree. The store keeps the
 * registration "accepted" and puts the cancellation's own state in
 * `anulacion`; the browser's own store writes "cancelled" once AEAT took it.
 */
import type { AeatInvoiceState } from "../../lib/types";

export type CancellationDisplay = "cancelled" | "cancelling" | "cancel_rejected";

interface StoredCancellation {
  estado?: unknown;
  error?: unknown;
}

function stored(aeat: AeatInvoiceState): StoredCancellation | undefined {
  const value = aeat.anulacion as StoredCancellation | undefined;
  return value && typeof value === "object" ? value : undefined;
}

/** The cancellation's state, or null when none was asked (or the invoice never reached AEAT). */
export function cancellationDisplay(aeat: AeatInvoiceState | null | undefined): CancellationDisplay | null {
  if (!aeat || aeat.invoiceSent === false) return null;
  const estado = stored(aeat)?.estado;
  if (aeat.invoiceStatus === "cancelled") return "cancelled";
  if (aeat.invoiceStatus !== "accepted") return null;
  if (estado === "accepted") return "cancelled";
  if (estado === "pending") return "cancelling";
  if (estado === "rejected") return "cancel_rejected";
  return null;
}

/** AEAT's reason for refusing the cancellation, when that is the invoice's state. */
export function cancellationRefusal(aeat: AeatInvoiceState | null | undefined): string | null {
  if (cancellationDisplay(aeat) !== "cancel_rejected") return null;
  const error = stored(aeat!)?.error;
  return typeof error === "string" && error.trim() ? error : "AEAT no indicó el motivo";
}

const WORDS: Record<CancellationDisplay, string> = {
  cancelled: "Anulada",
  cancelling: "Anulación pendiente",
  cancel_rejected: "Anulación rechazada",
};

/** "Anulada", "Anulación pendiente" or "Anulación rechazada: <motivo>"; null without a cancellation. */
export function cancellationText(aeat: AeatInvoiceState | null | undefined): string | null {
  const state = cancellationDisplay(aeat);
  if (!state) return null;
  return state === "cancel_rejected" ? `${WORDS[state]}: ${cancellationRefusal(aeat)}` : WORDS[state];
}
