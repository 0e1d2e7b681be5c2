/**
 * The simplified-invoice part of a ticket, from the order's invoice record:
 * holder, number, IVA breakdown, and AEAT's QR with the VERI*FACTU mark. It
 * needs only what the order carries, so printing never waits for the bridge.
 */

export interface TicketInvoice {
  invoiceNumber?: string;
  nombreRazonEmisor?: unknown;
  idEmisorFactura?: unknown;
  fechaExpedicion?: unknown;
  qrUrl?: unknown;
  taxBreakdown?: ReadonlyArray<{ rate: number; baseAmount: number; taxAmount: number }>;
  [key: string]: unknown;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");
const money = (value: number) => `${(Number.isFinite(value) ? value : 0).toFixed(2)}€`;

/** True when the ticket is a simplified invoice (the order has its number). */
export function isInvoiceTicket(aeat: TicketInvoice | null | undefined): aeat is TicketInvoice & { invoiceNumber: string } {
  return !!aeat && typeof aeat.invoiceNumber === "string" && aeat.invoiceNumber !== "";
}

/** Holder, NIF, "Factura simplificada" with the number and the issue date. */
export function invoiceHeader(aeat: TicketInvoice & { invoiceNumber: string }): string[] {
  const lines: string[] = [];
  if (text(aeat.nombreRazonEmisor)) lines.push(text(aeat.nombreRazonEmisor));
  if (text(aeat.idEmisorFactura)) lines.push(`NIF: ${text(aeat.idEmisorFactura)}`);
  lines.push(`Factura simplificada ${aeat.invoiceNumber}`);
  if (text(aeat.fechaExpedicion)) lines.push(`Fecha expedición: ${text(aeat.fechaExpedicion)}`);
  return lines;
}

/** "IVA incluido" with base and tax per rate. */
export function invoiceBreakdown(aeat: TicketInvoice): string[] {
  const entries = aeat.taxBreakdown ?? [];
  if (entries.length === 0) return [];
  return ["IVA incluido:", ...entries.map((e) => `Base ${e.rate}%: ${money(e.baseAmount)} IVA: ${money(e.taxAmount)}`)];
}

/** "QR tributario:", the printer tool's QR marker and the VERI*FACTU mark. */
export function invoiceQr(aeat: TicketInvoice): string[] {
  const url = text(aeat.qrUrl);
  return url ? ["QR tributario:", `[QR:${url}]`, "VERI*FACTU"] : [];
}
