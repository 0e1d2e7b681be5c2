/**
 * Invoice numbering, IVA breakdown, validation, the registration request, the
 * mapping of the bridge's answer and the AEAT QR address of a ticket.
 */
import { cancellationDisplay, type CancellationDisplay } from "./cancellationState";
import type { AeatInvoiceState, Order, TaxBreakdownEntry } from "../../lib/types";
import { AEAT_HOSTS, type AEATBusinessData, type AEATEnvironment } from "../../lib/fiscal/aeatConfig";

export const INVOICE_COUNTER_KEY = "tpv-invoice-counter";

export interface CounterEntry {
  serie: string;
  year: number;
  lastNumber: number;
}

/** Where the page takes the numbers of a series from (only the browser's own store numbers in the page). */
export interface InvoiceCounter {
  /** The next sequence number of (series, year), never below `atLeast`; advanced and saved. */
  next(series: string, year: number): Promise<number>;
  /** What `next` would give, without changing anything. */
  peek(series: string, year: number): number;
}

/** The local-storage counter: one JSON object keyed by series prefix. */
export class LocalInvoiceCounter implements InvoiceCounter {
  constructor(private readonly storage: Storage | undefined = globalThis.localStorage) {}

  private readAll(): Record<string, CounterEntry> {
    const text = this.storage?.getItem(INVOICE_COUNTER_KEY);
    if (!text) return {};
    const parsed: unknown = JSON.parse(text);
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, CounterEntry>) : {};
  }

  /** Last number issued for the series in that year (0 when none, or on a read error). */
  last(series: string, year: number): number {
    try {
      const entry = this.readAll()[series];
      return entry && entry.year === year && Number.isFinite(entry.lastNumber) ? entry.lastNumber : 0;
    } catch (error) {
      console.error("[InvoiceBuilder] Error reading invoice counter:", error);
      return 0;
    }
  }

  /** Records `number` as issued unless a higher one already is. */
  raise(series: string, year: number, number: number): void {
    try {
      let all: Record<string, CounterEntry> = {};
      try {
        all = this.readAll();
      } catch {
        all = {};
      }
      const entry = all[series];
      const current = entry && entry.year === year ? entry.lastNumber : 0;
      all[series] = { serie: series, year, lastNumber: Math.max(current, number) };
      this.storage?.setItem(INVOICE_COUNTER_KEY, JSON.stringify(all));
    } catch (error) {
      console.error("[InvoiceBuilder] Error saving invoice counter:", error);
    }
  }

  async next(series: string, year: number): Promise<number> {
    const number = this.last(series, year) + 1;
    this.raise(series, year, number);
    return number;
  }

  peek(series: string, year: number): number {
    return this.last(series, year) + 1;
  }
}

export function formatInvoiceNumber(series: string, year: number, sequence: number): string {
  return `${series}${year}-${String(sequence).padStart(6, "0")}`;
}

export async function generateInvoiceNumber(series: string, counter: InvoiceCounter, now: Date = new Date()): Promise<string> {
  const year = now.getFullYear();
  return formatInvoiceNumber(series, year, await counter.next(series, year));
}

export function peekNextInvoiceNumber(series: string, counter: InvoiceCounter, now: Date = new Date()): string {
  const year = now.getFullYear();
  return formatInvoiceNumber(series, year, counter.peek(series, year));
}

/** Half up to cents: times 100, nearest integer with halves upward, over 100. */
export function roundCents(value: number): number {
  return Math.round(value * 100) / 100;
}

export function calculateTaxBreakdown(total: number, rate = 21): TaxBreakdownEntry {
  const baseAmount = roundCents(total / (1 + rate / 100));
  const taxAmount = roundCents(total - baseAmount);
  return { rate, baseAmount, taxAmount };
}

export function calculateMultipleTaxBreakdown(items: ReadonlyArray<{ total: number; taxRate: number }>): TaxBreakdownEntry[] {
  const entries: TaxBreakdownEntry[] = [];
  for (const item of items) {
    const one = calculateTaxBreakdown(item.total, item.taxRate);
    const same = entries.find((e) => e.rate === one.rate);
    if (same) {
      same.baseAmount = roundCents(same.baseAmount + one.baseAmount);
      same.taxAmount = roundCents(same.taxAmount + one.taxAmount);
    } else entries.push(one);
  }
  return entries;
}

export interface Validation {
  isValid: boolean;
  errors: string[];
}

export function validateOrder(order: Pick<Order, "status" | "total" | "items" | "aeat">): Validation {
  const errors: string[] = [];
  if (order.status !== "paid") errors.push("El pedido debe estar pagado para emitir factura");
  if (!(order.total > 0)) errors.push("El total del pedido debe ser mayor que 0");
  if (!order.items || order.items.length === 0) errors.push("El pedido debe tener al menos un producto");
  if (order.aeat?.invoiceStatus === "accepted") errors.push("El pedido ya tiene una factura aceptada por AEAT");
  return { isValid: errors.length === 0, errors };
}

export function validateBusinessData(data: Partial<AEATBusinessData> | undefined): Validation {
  const errors: string[] = [];
  const nif = (data?.nif ?? "").trim();
  if (!nif) errors.push("El NIF/CIF es obligatorio");
  else if (!/^[A-Za-z0-9]{9}$/.test(nif)) errors.push("El NIF/CIF debe tener 9 caracteres alfanuméricos");
  const name = (data?.nombreRazon ?? "").trim();
  if (!name) errors.push("La razón social es obligatoria");
  else if (name.length < 2) errors.push("La razón social debe tener al menos 2 caracteres");
  if (!(data?.serieFactura ?? "").trim()) errors.push("El prefijo de serie de factura es obligatorio");
  return { isValid: errors.length === 0, errors };
}

/** What an order keeps of the customer its full invoice (F1) goes to. */
export interface InvoiceCustomer {
  id: number;
  cifNif: string;
  nombreFiscal: string;
  direccion: string;
  codigoPostal: string;
  poblacion: string;
}

/** The recipient of a full invoice, when the order carries one. */
export interface InvoiceRecipient {
  nif: string;
  nombre: string;
}

/** The customer chosen for the order's full invoice, kept in its invoice record. */
export function invoiceCustomerOf(order: Pick<Order, "aeat">): InvoiceCustomer | null {
  const customer = order.aeat?.customer as Partial<InvoiceCustomer> | undefined;
  if (!customer || typeof customer !== "object") return null;
  const cifNif = typeof customer.cifNif === "string" ? customer.cifNif.trim() : "";
  const nombreFiscal = typeof customer.nombreFiscal === "string" ? customer.nombreFiscal.trim() : "";
  if (!cifNif && !nombreFiscal) return null;
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    id: typeof customer.id === "number" ? customer.id : 0,
    cifNif,
    nombreFiscal,
    direccion: text(customer.direccion),
    codigoPostal: text(customer.codigoPostal),
    poblacion: text(customer.poblacion),
  };
}

export function recipientOf(order: Pick<Order, "aeat">): InvoiceRecipient | null {
  const customer = invoiceCustomerOf(order);
  return customer && customer.cifNif && customer.nombreFiscal ? { nif: customer.cifNif, nombre: customer.nombreFiscal } : null;
}

/**
 * The order's invoice type: a full invoice (F1) when a customer was chosen for
 * it, else a simplified one (F2), the ticket of an unidentified customer.
 */
export function invoiceTypeOf(order: Pick<Order, "aeat">): "F1" | "F2" {
  return invoiceCustomerOf(order) ? "F1" : "F2";
}

/** Local calendar date as AEAT writes it: dd-mm-yyyy. */
export function fechaExpedicion(now: Date = new Date()): string {
  const dd = String(now.getDate()).padStart(2, "0");
  const mm = String(now.getMonth() + 1).padStart(2, "0");
  return `${dd}-${mm}-${now.getFullYear()}`;
}

/** Amount as the bridge prints it for AEAT: whole cents, two decimals, point. */
export function formatImporte(total: number): string {
  const cents = Math.round(total * 100);
  const negative = cents < 0;
  const magnitude = Math.abs(cents);
  return `${negative ? "-" : ""}${Math.floor(magnitude / 100)}.${String(magnitude % 100).padStart(2, "0")}`;
}

/** Percent-encoding of UTF-8 bytes, leaving only A-Z a-z 0-9 - _ . ~ (the bridge's rule). */
export function urlEncode(text: string): string {
  let out = "";
  for (const byte of new TextEncoder().encode(text)) {
    const c = String.fromCharCode(byte);
    if (/[A-Za-z0-9\-_.~]/.test(c)) out += c;
    else out += "%" + byte.toString(16).toUpperCase().padStart(2, "0");
  }
  return out;
}

/** AEAT's ValidarQR address of an invoice, built from local data only. */
export function invoiceQrUrl(environment: AEATEnvironment, nif: string, numSerie: string, fecha: string, total: number): string {
  return (
    `${AEAT_HOSTS[environment].qr}?nif=${urlEncode(nif.toUpperCase())}&numserie=${urlEncode(numSerie)}` +
    `&fecha=${urlEncode(fecha)}&importe=${urlEncode(formatImporte(total))}`
  );
}

export interface InvoiceRequestOptions {
  /** The number already on the ticket; a new one is taken when absent. */
  invoiceNumber?: string;
  fecha?: string;
  /** Correction of a record AEAT rejected, under the same number. */
  correction?: boolean;
  counter?: InvoiceCounter;
  now?: Date;
}

export interface BuiltInvoice {
  request: Record<string, unknown>;
  invoiceNumber: string;
  taxBreakdown: TaxBreakdownEntry[];
  fechaExpedicion: string;
}

export async function buildInvoiceRequest(
  order: Order,
  businessData: AEATBusinessData,
  rate = 21,
  options: InvoiceRequestOptions = {},
): Promise<BuiltInvoice> {
  const now = options.now ?? new Date();
  const invoiceNumber =
    options.invoiceNumber ?? (await generateInvoiceNumber(businessData.serieFactura, options.counter ?? new LocalInvoiceCounter(), now));
  const fecha = options.fecha ?? fechaExpedicion(now);
  const taxBreakdown = [calculateTaxBreakdown(order.total, rate)];
  const nif = businessData.nif.toUpperCase();
  const registro: Record<string, unknown> = {
    IDFactura: { IDEmisorFactura: nif, NumSerieFactura: invoiceNumber, FechaExpedicion: fecha },
    NombreRazonEmisor: businessData.nombreRazon,
    TipoFactura: invoiceTypeOf(order),
    Desglose: {
      DetalleDesglose: taxBreakdown.map((e) => ({
        Impuesto: "01",
        ClaveRegimen: "01",
        BaseImponible: e.baseAmount,
        TipoImpositivo: e.rate,
        CuotaRepercutida: e.taxAmount,
      })),
    },
    Importe: { TotalFactura: order.total },
    DescripcionOperacion: businessData.descripcionOperacion || `Venta TPV - Pedido #${order.id}`,
  };
  const recipient = recipientOf(order);
  if (recipient) registro.Destinatarios = { IDDestinatario: [{ NombreRazon: recipient.nombre, NIF: recipient.nif.toUpperCase() }] };
  if (options.correction) {
    registro.Subsanacion = "S";
    registro.RechazoPrevio = "X";
  }
  const request = {
    Cabecera: { ObligadoEmision: { NombreRazon: businessData.nombreRazon, NIF: nif }, TipoComunicacion: "A0" },
    RegistroFactura: [registro],
  };
  return { request, invoiceNumber, taxBreakdown, fechaExpedicion: fecha };
}

export type InvoiceOutcome = "accepted" | "rejected" | "error";

interface AltaAnswer {
  Resultado?: { EstadoEnvio?: string };
  RegistroFactura?: Array<{ CSV?: string; CodigoEstadoRegistro?: string; DescripcionErrorRegistro?: string }>;
  errors?: Array<{ message?: string }>;
}

export function outcomeOf(estadoEnvio: string | undefined): InvoiceOutcome {
  if (estadoEnvio === "Correcto" || estadoEnvio === "AceptadoConErrores") return "accepted";
  if (estadoEnvio === "Incorrecto") return "rejected";
  return "error";
}

export function mapRegistrationResponse(
  data: unknown,
  invoice: { invoiceNumber: string; taxBreakdown: TaxBreakdownEntry[]; fechaExpedicion?: string; idEmisorFactura?: string },
  now: Date = new Date(),
): AeatInvoiceState {
  const answer = (data ?? {}) as AltaAnswer;
  const first = answer.RegistroFactura?.[0] ?? {};
  const status = outcomeOf(answer.Resultado?.EstadoEnvio);
  const record: AeatInvoiceState = {
    invoiceSent: true,
    invoiceNumber: invoice.invoiceNumber,
    numSerieFactura: invoice.invoiceNumber,
    csv: first.CSV,
    invoiceSentAt: now.toISOString(),
    invoiceStatus: status,
    aeatResponseCode: first.CodigoEstadoRegistro,
    taxBreakdown: invoice.taxBreakdown,
  };
  if (invoice.fechaExpedicion) record.fechaExpedicion = invoice.fechaExpedicion;
  if (invoice.idEmisorFactura) record.idEmisorFactura = invoice.idEmisorFactura;
  if (status === "rejected") record.invoiceError = first.DescripcionErrorRegistro || answer.errors?.[0]?.message;
  for (const key of Object.keys(record)) if (record[key] === undefined) delete record[key];
  return record;
}

export type InvoiceDisplayState =
  | "not_invoiced"
  | "pending"
  | "sent"
  | "accepted"
  | "rejected"
  | "error"
  | CancellationDisplay
  | string;

export function invoiceDisplayState(aeat: AeatInvoiceState | null | undefined): InvoiceDisplayState {
  if (!aeat) return "not_invoiced";
  if (aeat.invoiceSent === false) return aeat.invoiceStatus === "pending" ? "pending" : "not_invoiced";
  // A cancellation, once asked, is the invoice's one state: the registration stays "accepted" underneath.
  return cancellationDisplay(aeat) ?? (aeat.invoiceStatus || "sent");
}

export { AEAT_HOSTS };
