/**
 * What the history needs of the fiscal client: whether invoicing is enabled and
 * connected, sending one order's invoice, and the badge of its fiscal status.
 * Until a fiscal client registers itself here, invoicing reads as not enabled,
 * so the invoice button and the "Factura AEAT" field stay hidden.
 */
import { createSignal, type Component } from "solid-js";
import type { Order } from "../../core/types";

export interface HistoryFiscalClient {
  isEnabled(): boolean;
  isConnected(): boolean;
  /** True while an emission runs. */
  isEmitting(): boolean;
  /** Sends the order's invoice; on success answers the order with its fiscal data. */
  emitInvoice(order: Order): Promise<{ success: boolean; order?: Order }>;
  StatusBadge: Component<{ aeat: Order["aeat"] }>;
}

export const NOT_ENABLED: HistoryFiscalClient = {
  isEnabled: () => false,
  isConnected: () => false,
  isEmitting: () => false,
  emitInvoice: async () => ({ success: false }),
  StatusBadge: () => null,
};

const [client, setClient] = createSignal<HistoryFiscalClient>(NOT_ENABLED);

/** The fiscal client calls this once it exists. */
export function registerHistoryFiscalClient(next: HistoryFiscalClient): void {
  setClient(() => next);
}

export function historyFiscalClient(): HistoryFiscalClient {
  return client();
}

export type InvoiceButtonState = { disabled: boolean; label: "Emitiendo..." | "Factura Emitida" | "Emitir Factura"; tooltip: string; accepted: boolean };

/** Label, tooltip and disabled state of the invoice button. */
export function invoiceButtonState(order: Order | null, emitting: boolean, connected: boolean): InvoiceButtonState {
  const status = order?.aeat?.invoiceStatus;
  const accepted = status === "accepted";
  const label = emitting ? "Emitiendo..." : accepted ? "Factura Emitida" : "Emitir Factura";
  const tooltip = emitting
    ? "Emitiendo factura..."
    : !connected
      ? "Sin conexion con AEAT"
      : accepted
        ? "Factura ya aceptada"
        : status === "pending"
          ? "Factura pendiente de respuesta"
          : "Emitir factura a AEAT";
  return { disabled: !order || emitting || !connected || accepted || status === "pending", label, tooltip, accepted };
}
