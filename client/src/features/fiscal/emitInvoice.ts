/**
 * Registers one order's invoice through the fiscal client, records the outcome
 * on the order and tells the user. A retry keeps the order's number: after an
 * error the same record is sent again, after a rejection it goes as a
 * correction of the rejected record.
 */
import { AeatErrorCode } from "../../lib/errorCodes";
import { OperationRunner } from "../../lib/operation";
import { success, type AppError, type Result } from "../../lib/result";
import type { AeatInvoiceState, Order } from "../../lib/types";
import type { ToastRequest } from "../../ui/toast";
import { createScopedLogger } from "../../lib/log/logger";
import type { AEATClient } from "./AEATClient";
import {
  buildInvoiceRequest,
  fechaExpedicion,
  invoiceQrUrl,
  mapRegistrationResponse,
  invoiceCustomerOf,
  invoiceTypeOf,
  type InvoiceCustomer,
  validateBusinessData,
  validateOrder,
} from "./invoiceBuilder";
import { invoiceRefusals } from "./invoiceChecks";
import { environmentOf } from "../../lib/fiscal/aeatConfig";
import { saveInvoiceRecord, type InvoiceStoreAccess } from "./invoiceRecords";

export const QUEUED_CODE = "QUEUED";

/** An emission that went through: AEAT accepted the record, or the bridge holds it in its queue. */
export interface EmittedInvoice {
  order: Order;
  invoiceNumber: string;
  csv?: string;
  /** The bridge holds the record in its queue; AEAT's answer comes later. */
  queued?: boolean;
  /** The order with its new record. */
  updated: Order;
}

/** Why an emission did not go through, with the order and, when one was saved, its new record. */
export interface EmitError extends AppError {
  order: Order;
  invoiceNumber?: string;
  updated?: Order;
}

export type EmitResult = Result<EmittedInvoice, EmitError>;

function notEmitted(order: Order, message: string, saved: { invoiceNumber?: string; updated?: Order } = {}): EmitResult {
  return { ok: false, error: { code: AeatErrorCode.RegistrationFailed, message, order, ...saved } };
}

export interface EmitterDeps {
  client: AEATClient;
  access: InvoiceStoreAccess;
  toast: (t: ToastRequest) => void;
  now?: () => Date;
  /** The customer chosen at the till for an order not numbered yet (null: none chosen, or simplified). */
  chosenCustomer?: (orderId: number) => InvoiceCustomer | null | undefined;
}

class EmitFailure extends Error {}

export class InvoiceEmitter {
  private readonly runner = new OperationRunner<unknown>();
  private readonly inFlight = new Set<number>();
  private readonly log = createScopedLogger("AEATService");
  private lastErrorText: string | null = null;

  constructor(private readonly deps: EmitterDeps) {}

  get operationState() {
    return this.runner.state;
  }

  isEmitting(orderId?: number): boolean {
    return orderId === undefined ? this.inFlight.size > 0 || this.runner.state().status === "pending" : this.inFlight.has(orderId);
  }

  get lastError(): string | null {
    return this.lastErrorText;
  }

  reset(): void {
    this.runner.reset();
    this.lastErrorText = null;
  }

  private now(): Date {
    return this.deps.now ? this.deps.now() : new Date();
  }

  /**
   * `toast`: where the outcome is told (the page's toasts by default); the
   * automatic registration after a sale passes its own, so the sale keeps one toast.
   */
  async emitInvoice(order: Order, toast: (t: ToastRequest) => void = this.deps.toast): Promise<EmitResult> {
    if (this.inFlight.has(order.id)) return notEmitted(order, "Emisión en curso");
    this.inFlight.add(order.id);
    const outcome: { result?: EmitResult } = {};
    const state = await this.runner.execute(async () => {
      const result = (outcome.result = await this.run(order, toast));
      if (!result.ok) throw new EmitFailure(result.error.message);
      return success(result.value);
    });
    this.inFlight.delete(order.id);
    if (state.status !== "failed") return outcome.result ?? notEmitted(order, "Unknown error");
    this.lastErrorText = state.error.message;
    // A throw before the emission answered leaves only the order to report.
    const result = outcome.result;
    return result && !result.ok ? result : notEmitted(order, state.error.message);
  }

  private async run(order: Order, toast: (t: ToastRequest) => void): Promise<EmitResult> {
    const { client, access } = this.deps;
    const refuse = (order: Order, title: string, description: string, message: string): EmitResult => {
      toast({ title, description, variant: "destructive" });
      return notEmitted(order, message);
    };
    // A customer chosen when the order was charged (e.g. settling a pending order) makes its first invoice an F1.
    const chosen = !order.aeat?.invoiceNumber && !invoiceCustomerOf(order) ? this.deps.chosenCustomer?.(order.id) : null;
    if (chosen) order = { ...order, aeat: { ...(order.aeat ?? { invoiceSent: false }), tipoFactura: "F1", customer: chosen } };
    if (!access.pageRegistration())
      return refuse(order, "Registro automático", "El servidor registra cada venta en AEAT por sí mismo.", "Registro hecho por el servidor");
    if (!client.isEnabled())
      return refuse(order, "AEAT no habilitado", "La facturación AEAT no está habilitada. Actívela en Ajustes.", "AEAT no habilitado");
    if (!client.isConnected())
      return refuse(order, "Sin conexión AEAT", "No hay conexión con el servicio AEAT. Verifique la configuración.", "Sin conexión AEAT");
    const config = client.config();
    const business = validateBusinessData(config.businessData);
    if (!business.isValid)
      return refuse(order, "Datos fiscales incompletos", business.errors[0]!, `Datos fiscales incompletos: ${business.errors.join(", ")}`);
    const check = validateOrder(order);
    if (!check.isValid) return refuse(order, "Pedido no facturable", check.errors[0]!, `Pedido no facturable: ${check.errors.join(", ")}`);
    const previous = order.aeat;
    const now = this.now();
    // Never number (or send) a record AEAT is certain to refuse.
    const refusals = invoiceRefusals(order, config.businessData, access.taxRate(), now);
    if (refusals.length > 0) {
      const messages = refusals.map((r) => r.message);
      return refuse(order, "Pedido no facturable", messages[0]!, `Pedido no facturable: ${messages.join(", ")}`);
    }

    const built = await buildInvoiceRequest(order, config.businessData, access.taxRate(), {
      invoiceNumber: previous?.invoiceNumber,
      fecha: typeof previous?.fechaExpedicion === "string" ? previous.fechaExpedicion : undefined,
      correction: previous?.invoiceStatus === "rejected",
      counter: access.counter(),
      now,
    });
    const nif = config.businessData.nif.toUpperCase();
    const kept: AeatInvoiceState = {
      invoiceNumber: built.invoiceNumber,
      numSerieFactura: built.invoiceNumber,
      fechaExpedicion: built.fechaExpedicion,
      idEmisorFactura: typeof previous?.idEmisorFactura === "string" ? previous.idEmisorFactura : nif,
      nombreRazonEmisor: typeof previous?.nombreRazonEmisor === "string" ? previous.nombreRazonEmisor : config.businessData.nombreRazon,
      qrUrl:
        typeof previous?.qrUrl === "string"
          ? previous.qrUrl
          : invoiceQrUrl(environmentOf(config), nif, built.invoiceNumber, built.fechaExpedicion, order.total),
      taxBreakdown: built.taxBreakdown,
      tipoFactura: invoiceTypeOf(order),
    };
    const customer = invoiceCustomerOf(order);
    if (customer) kept.customer = customer;
    let saved = await saveInvoiceRecord(access, order, { ...kept, invoiceSent: false, invoiceStatus: "pending", invoiceSentAt: now.toISOString() });
    this.log.debug("Sending invoice", { invoiceNumber: built.invoiceNumber });

    const answer = await client.registrarFactura(built.request);
    if (!answer.ok) {
      if (answer.error.bridgeCode === QUEUED_CODE) {
        saved = await saveInvoiceRecord(access, saved, { ...kept, invoiceSent: true, invoiceStatus: "pending", invoiceSentAt: this.now().toISOString() });
        this.log.info("Invoice queued by the bridge", { invoiceNumber: built.invoiceNumber });
        return success({ queued: true, order, invoiceNumber: built.invoiceNumber, updated: saved });
      }
      const message = answer.error.message || "Error al enviar factura a AEAT";
      saved = await saveInvoiceRecord(access, saved, {
        ...kept,
        invoiceSent: true,
        invoiceStatus: "error",
        invoiceError: message,
        invoiceSentAt: this.now().toISOString(),
      });
      toast({ title: "Error al emitir factura", description: message, variant: "destructive" });
      return notEmitted(order, message, { invoiceNumber: built.invoiceNumber, updated: saved });
    }
    const mapped = mapRegistrationResponse(answer.value, built, this.now());
    saved = await saveInvoiceRecord(access, saved, { ...kept, ...mapped });
    if (mapped.invoiceStatus === "accepted") {
      toast({
        title: "Factura emitida correctamente",
        description: mapped.csv ? `CSV: ${mapped.csv}` : `Factura ${built.invoiceNumber} registrada en AEAT`,
        variant: "success",
      });
      this.log.success("Invoice registered", { invoiceNumber: built.invoiceNumber, csv: mapped.csv });
      return success({ order, invoiceNumber: built.invoiceNumber, csv: mapped.csv, updated: saved });
    }
    const reason = mapped.invoiceError || "Factura rechazada por AEAT";
    toast({ title: "Factura rechazada", description: reason, variant: "destructive" });
    return notEmitted(order, reason, { invoiceNumber: built.invoiceNumber, updated: saved });
  }
}

export { fechaExpedicion };
