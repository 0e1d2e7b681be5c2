/**
 * The fiscal side of a sale: the invoice number (and the QR data) given to a
 * paid order when it is completed, before its ticket prints; the automatic
 * registration 500 ms later; and the follow-up of invoices the bridge holds
 * queued, asked for with each connection poll and when the invoice list opens.
 */
import { notify, type ToastRequest } from "../../ui/toast";
import { getAppStore } from "../../lib/store/appStore";
import { success, type Result } from "../../lib/result";
import type { AeatInvoiceState, Order } from "../../lib/types";
import { createScopedLogger } from "../../lib/log/logger";
import { environmentOf } from "../../lib/fiscal/aeatConfig";
import { getAEATClient, type AEATClient } from "./AEATClient";
import { InvoiceEmitter } from "./emitInvoice";
import { cancellationOf, InvoiceCanceller, type CancelResult } from "./cancelInvoice";
import { recordAudit, type AuditDetails } from "../../lib/audit/auditService";
import { setPaymentInvoicing } from "../../lib/fiscal/invoiceChoice";
import type { Customer } from "../../lib/types";
import { checkInvoiceCustomer } from "./fullInvoice";
import { setLocalNumbering } from "../../lib/storage/localCompletion";
import { rereadKind } from "../../lib/storage/liveUpdates";
import { followStoreInvoiceStates } from "./invoiceStateFollowUp";
import {
  calculateTaxBreakdown,
  fechaExpedicion,
  formatInvoiceNumber,
  generateInvoiceNumber,
  LocalInvoiceCounter,
  invoiceCustomerOf,
  invoiceQrUrl,
  validateBusinessData,
  type InvoiceCustomer,
} from "./invoiceBuilder";
import { invoiceRefusals } from "./invoiceChecks";
import { appStoreAccess, saveInvoiceRecord, type InvoiceStoreAccess } from "./invoiceRecords";

export const AUTO_SEND_DELAY_MS = 500;
const NOT_REACHED = "El servicio AEAT no estaba disponible; la factura no se ha enviado";

export interface FiscalFlowDeps {
  client: AEATClient;
  access: InvoiceStoreAccess;
  toast: (t: ToastRequest) => void;
  now?: () => Date;
  autoSendDelay?: number;
  /** Writes the audit entry of an invoice cancellation. */
  audit?: (details: AuditDetails) => void;
}

interface RegistroConsulta {
  NumSerieFactura?: string;
  EstadoRegistro?: string;
  CSV?: string;
  CodigoErrorRegistro?: string;
  DescripcionErrorRegistro?: string;
  Anulacion?: { EstadoRegistro?: string; CSV?: string; CodigoErrorRegistro?: string; DescripcionErrorRegistro?: string };
}

export class FiscalFlow {
  readonly emitter: InvoiceEmitter;
  readonly canceller: InvoiceCanceller;
  private readonly numbering = new Map<number, Promise<AeatInvoiceState | undefined>>();
  /** The customer staff chose at the till for an order's full invoice (null: simplified). */
  private readonly chosen = new Map<number, InvoiceCustomer | null>();
  private checking = false;
  private readonly log = createScopedLogger("AEATService");

  constructor(private readonly deps: FiscalFlowDeps) {
    this.emitter = new InvoiceEmitter({
      client: deps.client,
      access: deps.access,
      toast: deps.toast,
      now: deps.now,
      chosenCustomer: (orderId) => this.chosen.get(orderId),
    });
    this.canceller = new InvoiceCanceller({
      client: deps.client,
      access: deps.access,
      toast: deps.toast,
      now: deps.now,
      audit: (details) => deps.audit?.(details),
    });
  }

  private now(): Date {
    return this.deps.now ? this.deps.now() : new Date();
  }

  /**
   * Records the customer of an order's full invoice (F1), chosen before the
   * order is completed; null means a simplified invoice (F2). A customer who
   * cannot receive a full invoice is refused with the reason.
   */
  chooseCustomer(orderId: number, customer: Customer | InvoiceCustomer | null): Result<void> {
    let choice: InvoiceCustomer | null = null;
    if (customer) {
      const check = checkInvoiceCustomer(customer, this.deps.client.config().businessData.nif);
      if (!check.ok) return check;
      choice = check.value.customer;
    }
    const before = this.chosen.get(orderId) ?? null;
    if (JSON.stringify(before) !== JSON.stringify(choice)) this.numbering.delete(orderId);
    this.chosen.set(orderId, choice);
    return success();
  }

  /**
   * What AEAT would refuse in the invoice of `order` if it were completed now
   * with `customer` (null: simplified), or null when there is nothing to
   * refuse or no invoice would be made.
   */
  refusalFor(order: Order, customer: Customer | InvoiceCustomer | null): { message: string; offersFullInvoice: boolean } | null {
    const { client, access } = this.deps;
    if (!client.isEnabled()) return null;
    const business = client.config().businessData;
    // Without the holder's fiscal data no invoice is made at completion, so there is nothing to refuse.
    if (!validateBusinessData(business).isValid) return null;
    if (customer) {
      const check = checkInvoiceCustomer(customer, business.nif);
      if (!check.ok) return { message: check.error.message, offersFullInvoice: false };
      customer = check.value.customer;
    }
    const [first] = invoiceRefusals({ total: order.total }, business, access.taxRate(), this.now(), customer as InvoiceCustomer | null);
    return first ? { message: first.message, offersFullInvoice: first.offersFullInvoice === true } : null;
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
    const customer = this.customerOf(order);
    const now = this.now();
    if (!this.numberable(order, customer, now)) return this.chosenRecord(customer);
    const number = await generateInvoiceNumber(this.deps.client.config().businessData.serieFactura, this.deps.access.counter(), now);
    return this.invoiceRecord(order, number, customer, now);
  }

  /**
   * The browser's own store (one terminal) numbers a sale inside the
   * completion's transaction: synchronously, from the local counter.
   */
  numberNow(order: Order): Order {
    const customer = this.customerOf(order);
    const now = this.now();
    let aeat: AeatInvoiceState | undefined;
    if (this.numberable(order, customer, now)) {
      const series = this.deps.client.config().businessData.serieFactura;
      const counter = new LocalInvoiceCounter();
      const sequence = counter.last(series, now.getFullYear()) + 1;
      counter.raise(series, now.getFullYear(), sequence);
      aeat = this.invoiceRecord(order, formatInvoiceNumber(series, now.getFullYear(), sequence), customer, now);
    } else {
      aeat = this.chosenRecord(customer);
    }
    this.numbering.set(order.id, Promise.resolve(aeat));
    return aeat && !order.aeat?.invoiceNumber ? { ...order, aeat } : order;
  }

  private customerOf(order: Order): InvoiceCustomer | null {
    return this.chosen.has(order.id) ? this.chosen.get(order.id)! : invoiceCustomerOf(order);
  }

  /** The customer stays with the order even when no number is given now, so a later registration is an F1 too. */
  private chosenRecord(customer: InvoiceCustomer | null): AeatInvoiceState | undefined {
    return customer ? { invoiceSent: false, tipoFactura: "F1", customer } : undefined;
  }

  /** Whether the completed order gets its number now: invoicing on, paid, not numbered, and nothing AEAT would refuse. */
  private numberable(order: Order, customer: InvoiceCustomer | null, now: Date): boolean {
    const { client, access } = this.deps;
    if (!client.isEnabled() || order.status !== "paid" || order.aeat?.invoiceNumber || !(order.total > 0)) return false;
    const config = client.config();
    if (!validateBusinessData(config.businessData).isValid) return false;
    const refusals = invoiceRefusals({ total: order.total, aeat: this.chosenRecord(customer) }, config.businessData, access.taxRate(), now, customer);
    if (refusals.length > 0) {
      this.log.warn("Order not numbered: AEAT would refuse its invoice", { orderId: order.id, codes: refusals.map((r) => r.code) });
      return false;
    }
    return true;
  }

  private invoiceRecord(order: Order, number: string, customer: InvoiceCustomer | null, now: Date): AeatInvoiceState {
    const config = this.deps.client.config();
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
      taxBreakdown: [calculateTaxBreakdown(order.total, this.deps.access.taxRate())],
      tipoFactura: customer ? "F1" : "F2",
      ...(customer ? { customer } : {}),
    };
  }

  /** After a completed payment: registers a paid order's invoice when automatic sending is on. */
  afterPayment(order: Order): void {
    const { client, access } = this.deps;
    // With a server (or the desktop host) the store's sender registers every sale.
    if (!access.pageRegistration()) return;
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
    // The sale has told its invoice number in its own toast, and the badge follows the record:
    // a registration that went through (or waits in the bridge's queue) says nothing more.
    // One that did not is told once, with the number and the reason.
    const result = await this.emitter.emitInvoice(withNumber, () => {});
    if (result.ok) return;
    const number = result.error.invoiceNumber ?? withNumber.aeat?.invoiceNumber;
    toast({
      title: "Factura no registrada en AEAT",
      description: number ? `Factura ${number}: ${result.error.message}` : result.error.message,
      variant: "destructive",
      duration: 8000,
    });
  }

  /** "Anular factura": cancels an accepted invoice with AEAT; the order keeps its data. */
  cancelInvoice(order: Order, authorization?: string): Promise<CancelResult> {
    return this.canceller.cancelInvoice(order, authorization);
  }

  /** Asks the bridge about every invoice it holds queued and records AEAT's answer. */
  async checkPendingInvoices(): Promise<void> {
    const { client, access } = this.deps;
    if (this.checking || !client.isEnabled() || !client.isConnected()) return;
    this.checking = true;
    try {
      // With a server the store's sender follows its own queued registrations; the page follows only its own.
      const waiting = access.pageRegistration()
        ? access.history().filter((o) => o.aeat?.invoiceStatus === "pending" && o.aeat.invoiceNumber && !this.emitter.isEmitting(o.id))
        : [];
      await this.checkPendingCancellations();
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

  /** Follows cancellations the bridge holds queued until AEAT answers them. */
  private async checkPendingCancellations(): Promise<void> {
    const { client, access } = this.deps;
    const waiting = access
      .history()
      .filter((o) => o.aeat?.invoiceNumber && cancellationOf(o.aeat)?.estado === "pending" && !this.canceller.isCancelling(o.id));
    for (const order of waiting) {
      const aeat = order.aeat!;
      const query: Record<string, unknown> = { NumSerieFactura: aeat.invoiceNumber };
      if (typeof aeat.idEmisorFactura === "string") query.IDEmisorFactura = aeat.idEmisorFactura;
      const answer = await client.consultarFacturas<{ registros?: RegistroConsulta[] }>(query);
      if (!answer.ok) continue;
      const registro = (answer.value?.registros ?? []).find((r) => !r.NumSerieFactura || r.NumSerieFactura === aeat.invoiceNumber);
      const latest = access.history().find((o) => o.id === order.id) ?? order;
      const pending = cancellationOf(latest.aeat);
      if (!registro || !pending || pending.estado !== "pending") continue;
      const state = registro.Anulacion?.EstadoRegistro;
      if (registro.EstadoRegistro === "Anulada" || state === "Correcto" || state === "AceptadoConErrores") {
        const anulacion = { ...pending, estado: "accepted" as const, ...(registro.Anulacion?.CSV ? { csv: registro.Anulacion.CSV } : {}) };
        await saveInvoiceRecord(access, latest, { ...latest.aeat, invoiceStatus: "cancelled", invoiceSentAt: this.now().toISOString(), anulacion });
        this.deps.audit?.({
          entityId: order.id,
          orderId: order.id,
          operationDetails: `Anulación de la factura ${aeat.invoiceNumber} aceptada por AEAT`,
          oldValues: { invoiceStatus: "accepted" },
          newValues: { invoiceStatus: "cancelled" },
        });
      } else if (state === "Incorrecto") {
        const error = registro.Anulacion?.DescripcionErrorRegistro || "Anulación rechazada por AEAT";
        await saveInvoiceRecord(access, latest, { ...latest.aeat, anulacion: { ...pending, estado: "rejected", error } });
      }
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
    const store = getAppStore();
    const created = new FiscalFlow({
      client,
      access: appStoreAccess(),
      toast: notify,
      audit: (details) => {
        const context = store.getAuditContext();
        if (context) void recordAudit(context, "order_cancel", "order", details);
      },
    });
    client.onTested(() => void created.checkPendingInvoices());
    setPaymentInvoicing({
      enabled: () => client.isEnabled(),
      customers: () => store.state.customers ?? [],
      refusal: (order, customer) => created.refusalFor(order, customer),
      choose: (orderId, customer) => created.chooseCustomer(orderId, customer),
    });
    // The browser's own store numbers inside its completion; the server and the desktop host number in theirs.
    setLocalNumbering((order) => created.numberNow(order));
    followStoreInvoiceStates(store, { reread: () => rereadKind(store, "orders") });
    getAppStore().setCompletionHooks({
      prepare: (order) => created.numberOnCompletion(order),
      completed: (order) => created.afterPayment(order),
    });
    flow = created;
  }
  return flow;
}
