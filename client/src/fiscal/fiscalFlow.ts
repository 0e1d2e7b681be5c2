/**
 * The fiscal side of a sale: the invoice number (and the QR data) given to a
 * paid order when it is completed, before its ticket prints; the automatic
 * registration 500 ms later; and the follow-up of invoices the bridge holds
 * queued, asked for with each connection poll and when the invoice list opens.
 */
import { notify, type ToastRequest } from "../core/shell/toast";
import { getAppStore } from "../core/store/appStore";
import type { AeatInvoiceState, Order } from "../core/types";
import { createScopedLogger } from "../settings/logger";
import { environmentOf } from "./aeatConfig";
import { getAEATClient, type AEATClient } from "./AEATClient";
import { InvoiceEmitter } from "./emitInvoice";
import {
  calculateTaxBreakdown,
  fechaExpedicion,
  generateInvoiceNumber,
  invoiceQrUrl,
  validateBusinessData,
  validateInvoiceType,
} from "./invoiceBuilder";
import { appStoreAccess, saveInvoiceRecord, type InvoiceStoreAccess } from "./invoiceRecords";

export const AUTO_SEND_DELAY_MS = 500;
const NOT_REACHED = "El servicio AEAT no estaba disponible; la factura no se ha enviado";

export interface FiscalFlowDeps {
  client: AEATClient;
  access: InvoiceStoreAccess;
  toast: (t: ToastRequest) => void;
  now?: () => Date;
  autoSendDelay?: number;
}

interface RegistroConsulta {
  NumSerieFactura?: string;
  EstadoRegistro?: string;
  CSV?: string;
  CodigoErrorRegistro?: string;
  DescripcionErrorRegistro?: string;
}

export class FiscalFlow {
  readonly emitter: InvoiceEmitter;
  private readonly numbering = new Map<number, Promise<AeatInvoiceState | undefined>>();
  private checking = false;
  private readonly log = createScopedLogger("AEATService");

  constructor(private readonly deps: FiscalFlowDeps) {
    this.emitter = new InvoiceEmitter({ client: deps.client, access: deps.access, toast: deps.toast, now: deps.now });
  }

  private now(): Date {
    return this.deps.now ? this.deps.now() : new Date();
  }

  /**
   * The completed order with its invoice number, issue date, breakdown and QR
   * address, when fiscal invoicing is on and the order can be invoiced; else
   * the order unchanged. One number per order, however often it is asked.
   */
  async numberOnCompletion(order: Order): Promise<Order> {
    let job = this.numbering.get(order.id);
    if (!job) {
      job = this.assign(order);
      this.numbering.set(order.id, job);
    }
    const aeat = await job;
    return aeat && !order.aeat?.invoiceNumber ? { ...order, aeat } : order;
  }

  /** The order as its ticket should print: with the number the completion gave it, if any. */
  async ticketOrder(order: Order): Promise<Order> {
    const job = this.numbering.get(order.id);
    const aeat = job ? await job : undefined;
    return aeat && !order.aeat?.invoiceNumber ? { ...order, aeat } : order;
  }

  private async assign(order: Order): Promise<AeatInvoiceState | undefined> {
    const { client, access } = this.deps;
    if (!client.isEnabled() || order.status !== "paid" || order.aeat?.invoiceNumber || !(order.total > 0)) return undefined;
    const config = client.config();
    if (!validateBusinessData(config.businessData).isValid || !validateInvoiceType(order, config.businessData).isValid) return undefined;
    const now = this.now();
    const number = await generateInvoiceNumber(config.businessData.serieFactura, access.counter(), now);
    const fecha = fechaExpedicion(now);
    const nif = config.businessData.nif.toUpperCase();
    return {
      invoiceSent: false,
      invoiceNumber: number,
      numSerieFactura: number,
      fechaExpedicion: fecha,
      idEmisorFactura: nif,
      nombreRazonEmisor: config.businessData.nombreRazon,
      qrUrl: invoiceQrUrl(environmentOf(config), nif, number, fecha, order.total),
      taxBreakdown: [calculateTaxBreakdown(order.total, access.taxRate())],
    };
  }

  /** After a completed payment: registers a paid order's invoice when automatic sending is on. */
  afterPayment(order: Order): void {
    const { client } = this.deps;
    if (order.status !== "paid" || !client.isEnabled() || !client.config().autoSendInvoices) return;
    setTimeout(() => void this.autoSend(order), this.deps.autoSendDelay ?? AUTO_SEND_DELAY_MS);
  }

  private async autoSend(order: Order): Promise<void> {
    const { client, access, toast } = this.deps;
    const numbered = await this.numberOnCompletion(order);
    const current = access.history().find((o) => o.id === numbered.id) ?? numbered;
    const withNumber = current.aeat?.invoiceNumber ? current : { ...current, aeat: numbered.aeat };
    if (!client.isConnected()) {
      // Nothing is sent; the order shows the failure so it can be retried under its number.
      if (withNumber.aeat?.invoiceNumber && withNumber.aeat.invoiceSent !== true) {
        await saveInvoiceRecord(access, withNumber, {
          ...withNumber.aeat,
          invoiceSent: true,
          invoiceStatus: "error",
          invoiceError: NOT_REACHED,
          invoiceSentAt: this.now().toISOString(),
        });
      }
      return;
    }
    console.info("[PaymentModal] Auto-sending invoice to AEAT...");
    const result = await this.emitter.emitInvoice(withNumber);
    if (result.success && result.queued) {
      toast({ title: "Factura AEAT pendiente", description: `Factura ${result.invoiceNumber} en cola de envío a AEAT`, duration: 5000 });
    } else if (result.success) {
      toast({
        title: "Factura AEAT emitida",
        description: result.csv ? `CSV: ${result.csv}` : `Factura ${result.invoiceNumber} enviada correctamente`,
        variant: "success",
        duration: 5000,
      });
    }
  }

  /** Asks the bridge about every invoice it holds queued and records AEAT's answer. */
  async checkPendingInvoices(): Promise<void> {
    const { client, access } = this.deps;
    if (this.checking || !client.isEnabled() || !client.isConnected()) return;
    this.checking = true;
    try {
      const waiting = access
        .history()
        .filter((o) => o.aeat?.invoiceStatus === "pending" && o.aeat.invoiceNumber && !this.emitter.isEmitting(o.id));
      for (const order of waiting) {
        const aeat = order.aeat!;
        const query: Record<string, unknown> = { NumSerieFactura: aeat.invoiceNumber };
        if (typeof aeat.idEmisorFactura === "string") query.IDEmisorFactura = aeat.idEmisorFactura;
        const answer = await client.consultarFacturas<{ registros?: RegistroConsulta[] }>(query);
        if (!answer.ok) {
          this.log.warn("Pending invoice check failed", { invoiceNumber: aeat.invoiceNumber, error: answer.error.message });
          continue;
        }
        const registros = (answer.value?.registros ?? []).filter((r) => !r.NumSerieFactura || r.NumSerieFactura === aeat.invoiceNumber);
        const accepted = registros.find((r) => r.EstadoRegistro === "Correcto" || r.EstadoRegistro === "AceptadoConErrores");
        const queued = registros.some((r) => r.EstadoRegistro === "PENDIENTE");
        const latest = access.history().find((o) => o.id === order.id) ?? order;
        if (latest.aeat?.invoiceStatus !== "pending") continue;
        const base = { ...latest.aeat, invoiceSentAt: this.now().toISOString() };
        delete base.invoiceError;
        if (accepted) {
          const record: AeatInvoiceState = { ...base, invoiceSent: true, invoiceStatus: "accepted", aeatResponseCode: accepted.CodigoErrorRegistro || accepted.EstadoRegistro };
          if (accepted.CSV) record.csv = accepted.CSV;
          await saveInvoiceRecord(access, latest, record);
        } else if (queued) {
          continue;
        } else if (registros.length > 0) {
          const refused = registros[registros.length - 1]!;
          await saveInvoiceRecord(access, latest, {
            ...base,
            invoiceSent: true,
            invoiceStatus: "rejected",
            invoiceError: refused.DescripcionErrorRegistro || "Factura rechazada por AEAT",
            aeatResponseCode: refused.CodigoErrorRegistro || refused.EstadoRegistro,
          });
        } else if (latest.aeat.invoiceSent === false) {
          // The request never reached the bridge (the page went away meanwhile).
          await saveInvoiceRecord(access, latest, { ...base, invoiceSent: true, invoiceStatus: "error", invoiceError: NOT_REACHED });
        }
      }
    } finally {
      this.checking = false;
    }
  }
}

let flow: FiscalFlow | null = null;

/**
 * The page's fiscal flow over the one fiscal client and the application
 * store; the first call brings the fiscal client up and joins the flow to
 * every order completion.
 */
export function getFiscalFlow(): FiscalFlow {
  if (!flow) {
    const client = getAEATClient();
    const created = new FiscalFlow({ client, access: appStoreAccess(), toast: notify });
    client.onTested(() => void created.checkPendingInvoices());
    getAppStore().setCompletionHooks({
      prepare: (order) => created.numberOnCompletion(order),
      completed: (order) => created.afterPayment(order),
    });
    flow = created;
  }
  return flow;
}
