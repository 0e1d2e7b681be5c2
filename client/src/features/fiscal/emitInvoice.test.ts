// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Order } from "../../lib/types";
import { AEATClient } from "./AEATClient";
import { FiscalFlow } from "./fiscalFlow";
import { LocalInvoiceCounter } from "./invoiceBuilder";
import type { InvoiceStoreAccess } from "./invoiceRecords";

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
const business = { nif: "B12345674", nombreRazon: "Bar El Velmor S.L.", serieFactura: "VLM", tipoFactura: "F2", descripcionOperacion: "" };

type Bridge = { alta: (body: any) => Response | Promise<Response>; consultar?: (body: any) => Response; anulacion?: (body: any) => Response };

function setup(options: { bridge: Bridge; connected?: boolean; config?: Record<string, unknown>; pageRegistration?: boolean }) {
  localStorage.setItem("tpv-aeat-config", JSON.stringify({ mode: "external", externalUrl: "http://127.0.0.1:3901", autoSendInvoices: true, businessData: business, ...options.config }));
  const altas: any[] = [];
  const anulaciones: any[] = [];
  const fetch = vi.fn(async (url: string, init?: RequestInit) => {
    if (url.endsWith("/api/health/soap")) return json({ success: true, data: { connected: options.connected !== false, endpoint: "SIMULADO" } });
    const body = JSON.parse(String(init?.body ?? "{}"));
    if (url.endsWith("/api/facturas/alta")) {
      altas.push(body);
      return options.bridge.alta(body);
    }
    if (url.endsWith("/api/facturas/consultar")) return options.bridge.consultar!(body);
    if (url.endsWith("/api/facturas/anulacion")) {
      anulaciones.push(body);
      return options.bridge.anulacion!(body);
    }
    throw new Error("unexpected " + url);
  }) as unknown as typeof globalThis.fetch;
  const client = new AEATClient({ fetch });
  let history: Order[] = [];
  const writes: Order[] = [];
  const access: InvoiceStoreAccess = {
    history: () => history,
    setHistory: (orders) => void (history = orders),
    writeOrder: async (o) => void writes.push(o),
    taxRate: () => 21,
    counter: () => new LocalInvoiceCounter(),
    pageRegistration: () => options.pageRegistration ?? true,
  };
  const toasts: { title: string; variant?: string }[] = [];
  const audits: Record<string, unknown>[] = [];
  const flow = new FiscalFlow({
    client,
    access,
    toast: (t) => void toasts.push(t),
    autoSendDelay: 0,
    now: () => new Date(2025, 2, 15, 12),
    audit: (d) => void audits.push(d as Record<string, unknown>),
  });
  return { client, flow, access, altas, anulaciones, audits, toasts, writes, get history() { return history; }, setHistory: (h: Order[]) => (history = h) };
}

function order(over: Partial<Order> = {}): Order {
  return { id: 555, date: "2025-03-15", total: 12.1, change: 0, totalPaid: 20, itemCount: 1, tableNumber: 3, paymentMethod: "efectivo", status: "paid", items: [{ id: 1, name: "Menu", price: 12.1, quantity: 1 }], ...over };
}

const accepted = (csv = "ABCDEFGHIJKLMNOP") => json({ success: true, data: { Resultado: { EstadoEnvio: "Correcto" }, RegistroFactura: [{ CSV: csv, CodigoEstadoRegistro: "Correcto" }] } });
const registro = (body: any) => body.RegistroFactura[0];

beforeEach(() => localStorage.clear());

describe("invoice emission", () => {
  it("numbers at completion, prints-ready, and registers that same number", async () => {
    const t = setup({ bridge: { alta: () => accepted() } });
    await t.client.testConnection();
    const numbered = await t.flow.numberOnCompletion(order());
    expect((await t.flow.numberOnCompletion(order())).aeat).toEqual(numbered.aeat);
    expect((await t.flow.ticketOrder(order({ totalPaid: 50 }))).aeat).toEqual(numbered.aeat);
    expect((await t.flow.ticketOrder(order({ id: 9 }))).aeat).toBeUndefined();
    expect(numbered.aeat).toMatchObject({
      invoiceSent: false,
      invoiceNumber: "VLM2025-000001",
      fechaExpedicion: "15-03-2025",
      qrUrl: "https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345674&numserie=VLM2025-000001&fecha=15-03-2025&importe=12.10",
    });
    t.setHistory([numbered]);
    const result = await t.flow.emitter.emitInvoice(numbered);
    expect(result).toMatchObject({ ok: true, value: { invoiceNumber: "VLM2025-000001", csv: "ABCDEFGHIJKLMNOP" } });
    expect(registro(t.altas[0]).IDFactura.NumSerieFactura).toBe("VLM2025-000001");
    expect(t.history[0]!.aeat).toMatchObject({ invoiceSent: true, invoiceStatus: "accepted", csv: "ABCDEFGHIJKLMNOP" });
    expect(t.writes.at(-1)!.aeat!.invoiceStatus).toBe("accepted");
    expect(t.toasts).toEqual([expect.objectContaining({ title: "Factura emitida correctamente" })]);
  });

  it("with a server the page neither sends after payment, nor emits, nor follows queued registrations", async () => {
    const consultas: unknown[] = [];
    const t = setup({
      pageRegistration: false,
      bridge: { alta: () => accepted(), consultar: (body) => (consultas.push(body), json({ success: true, data: { registros: [] } })) },
    });
    await t.client.testConnection();
    const stored = order({ aeat: { invoiceSent: false, invoiceStatus: "pending", invoiceNumber: "VLM2025-000007" } });
    t.setHistory([stored]);
    t.flow.afterPayment(stored);
    await new Promise((r) => setTimeout(r, 10));
    const emitted = await t.flow.emitter.emitInvoice(stored);
    await t.flow.checkPendingInvoices();
    expect(emitted.ok).toBe(false);
    expect(t.altas).toEqual([]);
    expect(consultas).toEqual([]);
    expect(t.writes).toEqual([]);
  });

  it("numbers a sale of the browser's own store synchronously from the local counter, once per sale", async () => {
    const t = setup({ bridge: { alta: () => accepted() } });
    await t.client.testConnection();
    const first = t.flow.numberNow(order({ id: 1 }));
    const second = t.flow.numberNow(order({ id: 2 }));
    expect([first.aeat?.invoiceNumber, second.aeat?.invoiceNumber]).toEqual(["VLM2025-000001", "VLM2025-000002"]);
    expect(first.aeat).toMatchObject({ invoiceSent: false, idEmisorFactura: "B12345674", tipoFactura: "F2", fechaExpedicion: "15-03-2025" });
    // An unpaid order and one already numbered take no number.
    expect(t.flow.numberNow(order({ id: 3, status: "unpaid" })).aeat).toBeUndefined();
    expect(t.flow.numberNow(first).aeat?.invoiceNumber).toBe("VLM2025-000001");
    expect((await t.flow.ticketOrder(order({ id: 2 }))).aeat?.invoiceNumber).toBe("VLM2025-000002");
  });

  it.each([
    { name: "error", first: () => Promise.reject(new TypeError("Failed to fetch")), status: "error", correction: false },
    {
      name: "rejected",
      first: () => json({ success: true, data: { Resultado: { EstadoEnvio: "Incorrecto" }, RegistroFactura: [{ DescripcionErrorRegistro: "NIF no identificado" }] } }),
      status: "rejected",
      correction: true,
    },
  ])("a retry after $name keeps the number", async ({ first, status, correction }) => {
    let calls = 0;
    const t = setup({ bridge: { alta: () => (calls++ === 0 ? first() : accepted()) } });
    await t.client.testConnection();
    t.setHistory([order()]);
    const failed = await t.flow.emitter.emitInvoice(order());
    expect(failed.ok).toBe(false);
    expect(t.history[0]!.aeat).toMatchObject({ invoiceSent: true, invoiceStatus: status, invoiceNumber: "VLM2025-000001" });
    expect(t.toasts.at(-1)).toMatchObject({ variant: "destructive" });
    const retried = await t.flow.emitter.emitInvoice(t.history[0]!);
    expect(retried).toMatchObject({ ok: true, value: { invoiceNumber: "VLM2025-000001" } });
    expect(t.altas.map((a) => registro(a).IDFactura.NumSerieFactura)).toEqual(["VLM2025-000001", "VLM2025-000001"]);
    expect(registro(t.altas[1]).Subsanacion).toBe(correction ? "S" : undefined);
    expect(registro(t.altas[1]).RechazoPrevio).toBe(correction ? "X" : undefined);
    expect(registro(t.altas[0]).Subsanacion).toBeUndefined();
  });

  it("records a queued answer as pending without an error toast, then AEAT's answer from the query", async () => {
    let state = "PENDIENTE";
    const t = setup({
      bridge: {
        alta: () => json({ success: false, error: { message: "La factura VLM2025-000001 ha quedado en cola", code: "QUEUED" } }),
        consultar: (body) => json({ success: true, data: { registros: [{ NumSerieFactura: body.NumSerieFactura, EstadoRegistro: state, CSV: state === "Correcto" ? "QRSTUVWXYZ123456" : "" }] } }),
      },
    });
    await t.client.testConnection();
    t.setHistory([order()]);
    const result = await t.flow.emitter.emitInvoice(order());
    expect(result).toMatchObject({ ok: true, value: { queued: true } });
    expect(t.history[0]!.aeat).toMatchObject({ invoiceSent: true, invoiceStatus: "pending" });
    expect(t.toasts.filter((x) => x.variant === "destructive")).toEqual([]);
    await t.flow.checkPendingInvoices();
    expect(t.history[0]!.aeat!.invoiceStatus).toBe("pending");
    state = "Correcto";
    await t.flow.checkPendingInvoices();
    expect(t.history[0]!.aeat).toMatchObject({ invoiceStatus: "accepted", csv: "QRSTUVWXYZ123456", invoiceNumber: "VLM2025-000001" });
  });

  const giralda = {
    id: 7, cifNif: "A58818501", nombreFiscal: "Distribuciones Giralda S.A.", nombreComercial: "Giralda", direccion: "Calle Sierpes 12",
    codigoPostal: "41004", poblacion: "Sevilla", telefono: "", email: "", activo: true, createdAt: "2025-01-01T00:00:00.000Z",
  };

  it.each([
    { name: "incomplete data", config: { businessData: { ...business, nif: "B1234567" } }, over: {}, title: "Datos fiscales incompletos", reason: /9 caracteres/ },
    { name: "a simplified invoice above 3,000 €", config: {}, over: { total: 3200 }, title: "Pedido no facturable", reason: /no puede superar 3000,00.€.*factura completa/ },
    {
      name: "a customer whose CIF fails its control digit",
      config: {},
      over: { aeat: { invoiceSent: false, customer: { ...giralda, cifNif: "A58818502" } } },
      title: "Pedido no facturable",
      reason: /carácter de control del CIF "A58818502"/,
    },
    {
      name: "a customer with the holder's NIF",
      config: {},
      over: { aeat: { invoiceSent: false, customer: { ...giralda, cifNif: "B12345674" } } },
      title: "Pedido no facturable",
      reason: /propio negocio/,
    },
  ])("refuses before numbering: $name", async ({ config, over, title, reason }) => {
    const t = setup({ bridge: { alta: () => accepted() }, config });
    await t.client.testConnection();
    const result = await t.flow.emitter.emitInvoice(order(over));
    expect(result.ok).toBe(false);
    expect(!result.ok && result.error.message).toMatch(reason);
    expect(t.toasts).toEqual([expect.objectContaining({ title, variant: "destructive" })]);
    expect(t.altas).toEqual([]);
    expect(localStorage.getItem("tpv-invoice-counter")).toBeNull();
    expect((await t.flow.numberOnCompletion(order(over))).aeat?.invoiceNumber).toBeUndefined();
    expect(localStorage.getItem("tpv-invoice-counter")).toBeNull();
  });

  it("a customer chosen at the till makes a full invoice (F1) with the recipient, kept through a retry", async () => {
    let calls = 0;
    const t = setup({ bridge: { alta: () => (calls++ === 0 ? Promise.reject(new TypeError("Failed to fetch")) : accepted()) } });
    await t.client.testConnection();
    expect(t.flow.chooseCustomer(555, { ...giralda, cifNif: " a-58818501 " })).toEqual({ ok: true });
    const numbered = await t.flow.numberOnCompletion(order({ total: 3200 }));
    expect(numbered.aeat).toMatchObject({
      invoiceNumber: "VLM2025-000001",
      tipoFactura: "F1",
      customer: { id: 7, cifNif: "A58818501", nombreFiscal: "Distribuciones Giralda S.A.", direccion: "Calle Sierpes 12", codigoPostal: "41004", poblacion: "Sevilla" },
    });
    t.setHistory([numbered]);
    expect((await t.flow.emitter.emitInvoice(numbered)).ok).toBe(false);
    // The stored record still names the customer: the retry (e.g. after a restart) is the same F1.
    expect(t.writes.at(-1)!.aeat).toMatchObject({ invoiceStatus: "error", tipoFactura: "F1", customer: { cifNif: "A58818501" } });
    const retried = await t.flow.emitter.emitInvoice(JSON.parse(JSON.stringify(t.writes.at(-1)!)));
    expect(retried.ok).toBe(true);
    for (const alta of t.altas) {
      expect(registro(alta).TipoFactura).toBe("F1");
      expect(registro(alta).Destinatarios).toEqual({ IDDestinatario: [{ NombreRazon: "Distribuciones Giralda S.A.", NIF: "A58818501" }] });
      expect(registro(alta).IDFactura.NumSerieFactura).toBe("VLM2025-000001");
    }
    expect(t.history[0]!.aeat).toMatchObject({ invoiceStatus: "accepted", customer: { nombreFiscal: "Distribuciones Giralda S.A." } });
  });

  it("a customer chosen when a pending order is settled makes its first invoice an F1", async () => {
    const t = setup({ bridge: { alta: () => accepted() } });
    await t.client.testConnection();
    expect(t.flow.chooseCustomer(555, giralda).ok).toBe(true);
    t.setHistory([order()]);
    expect((await t.flow.emitter.emitInvoice(order())).ok).toBe(true);
    expect(registro(t.altas[0]).TipoFactura).toBe("F1");
    expect(t.history[0]!.aeat).toMatchObject({ tipoFactura: "F1", customer: { cifNif: "A58818501" } });
    // Another order keeps its simplified invoice.
    t.setHistory([...t.history, order({ id: 556 })]);
    await t.flow.emitter.emitInvoice(order({ id: 556 }));
    expect(registro(t.altas[1]).TipoFactura).toBe("F2");
    expect(registro(t.altas[1])).not.toHaveProperty("Destinatarios");
  });

  it.each([
    { name: "no customer, small sale", total: 12.1, customer: null, refusal: null },
    { name: "no customer, 3,200 €", total: 3200, customer: null, refusal: { offersFullInvoice: true, message: /simplificada no puede superar/ } },
    { name: "a customer, 3,200 €", total: 3200, customer: giralda, refusal: null },
    { name: "a DNI with the wrong letter", total: 10, customer: { ...giralda, cifNif: "12345678A" }, refusal: { offersFullInvoice: false, message: /carácter de control del NIF/ } },
    { name: "the holder as customer", total: 10, customer: { ...giralda, cifNif: "b12345674" }, refusal: { offersFullInvoice: false, message: /propio negocio/ } },
    { name: "a customer without NIF", total: 10, customer: { ...giralda, cifNif: "" }, refusal: { offersFullInvoice: false, message: /Falta el NIF/ } },
    { name: "3,200 € with the holder's data incomplete (no invoice is made)", total: 3200, customer: null, refusal: null, config: { businessData: { ...business, nombreRazon: "" } } },
  ])("the till's check: $name", async ({ total, customer, refusal, config }) => {
    const t = setup({ bridge: { alta: () => accepted() }, config });
    const found = t.flow.refusalFor(order({ total }), customer);
    if (refusal === null) expect(found).toBeNull();
    else expect(found).toEqual({ offersFullInvoice: refusal.offersFullInvoice, message: expect.stringMatching(refusal.message) });
    // An unfit customer is not recorded for the order either.
    if (customer) expect(t.flow.chooseCustomer(555, customer).ok).toBe(refusal === null || refusal.offersFullInvoice);
  });
});

describe("cancelling an accepted invoice", () => {
  const acceptedOrder = () =>
    order({
      aeat: {
        invoiceSent: true, invoiceStatus: "accepted", invoiceNumber: "VLM2025-000001", numSerieFactura: "VLM2025-000001", csv: "ABCDEFGHIJKLMNOP",
        fechaExpedicion: "15-03-2025", idEmisorFactura: "B12345674", nombreRazonEmisor: "Bar El Velmor S.L.",
        taxBreakdown: [{ rate: 21, baseAmount: 10, taxAmount: 2.1 }],
      },
    });
  const anulacionAnswer = (estado: string, extra: Record<string, unknown> = {}) =>
    json({ success: true, data: { Resultado: { EstadoEnvio: estado }, RegistroFactura: [{ CSV: estado === "Correcto" ? "ANULACIONCSV0001" : "", ...extra }] } });

  it("sends AEAT's RegistroAnulacion, marks the invoice cancelled, keeps the order and audits it", async () => {
    const t = setup({ bridge: { alta: () => accepted(), anulacion: () => anulacionAnswer("Correcto") } });
    await t.client.testConnection();
    t.setHistory([acceptedOrder()]);
    const result = await t.flow.cancelInvoice(acceptedOrder());
    expect(result.ok).toBe(true);
    expect(t.anulaciones).toEqual([
      {
        Cabecera: { ObligadoEmision: { NombreRazon: "Bar El Velmor S.L.", NIF: "B12345674" } },
        RegistroAnulacion: { IDFactura: { IDEmisorFacturaAnulada: "B12345674", NumSerieFacturaAnulada: "VLM2025-000001", FechaExpedicionFacturaAnulada: "15-03-2025" } },
      },
    ]);
    const stored = t.writes.at(-1)!;
    expect(stored).toMatchObject({ id: 555, total: 12.1, items: [{ name: "Menu" }], status: "paid" });
    expect(stored.aeat).toMatchObject({ invoiceStatus: "cancelled", csv: "ABCDEFGHIJKLMNOP", invoiceNumber: "VLM2025-000001", anulacion: { estado: "accepted", csv: "ANULACIONCSV0001" } });
    expect(t.audits).toEqual([expect.objectContaining({ orderId: 555, operationDetails: "Anulación de la factura VLM2025-000001", newValues: { invoiceStatus: "cancelled", csv: "ANULACIONCSV0001" } })]);
    expect(t.toasts).toEqual([expect.objectContaining({ title: "Factura anulada" })]);
    // A cancelled invoice is not cancelled twice.
    expect((await t.flow.cancelInvoice(t.history[0]!)).ok).toBe(false);
    expect(t.anulaciones).toHaveLength(1);
  });

  it("a queued cancellation shows as pending and follows AEAT's answer from the query", async () => {
    let anulada = false;
    const t = setup({
      bridge: {
        alta: () => accepted(),
        anulacion: () => json({ success: false, error: { message: "La anulación ha quedado en cola", code: "QUEUED" } }, 202),
        consultar: (body) =>
          json({ success: true, data: { registros: [{ NumSerieFactura: body.NumSerieFactura, EstadoRegistro: anulada ? "Anulada" : "Correcto", Anulacion: { EstadoRegistro: anulada ? "Correcto" : "PENDIENTE" } }] } }),
      },
    });
    await t.client.testConnection();
    t.setHistory([acceptedOrder()]);
    expect(await t.flow.cancelInvoice(acceptedOrder())).toMatchObject({ ok: true, value: { queued: true } });
    expect(t.toasts.filter((x) => x.variant === "destructive")).toEqual([]);
    expect(t.history[0]!.aeat).toMatchObject({ invoiceStatus: "accepted", anulacion: { estado: "pending" } });
    await t.flow.checkPendingInvoices();
    expect(t.history[0]!.aeat!.invoiceStatus).toBe("accepted");
    anulada = true;
    await t.flow.checkPendingInvoices();
    expect(t.history[0]!.aeat).toMatchObject({ invoiceStatus: "cancelled", anulacion: { estado: "accepted" } });
  });

  it.each([
    { name: "AEAT refuses it", answer: () => anulacionAnswer("Incorrecto", { DescripcionErrorRegistro: "Registro de facturación duplicado.", CodigoEstadoRegistro: "3000" }), reason: "Registro de facturación duplicado." },
    { name: "the bridge refuses it", answer: () => json({ success: false, error: { message: "La factura VLM2025-000001 ya está anulada" } }, 409), reason: "La factura VLM2025-000001 ya está anulada" },
  ])("when $name the invoice stays accepted and the failure is shown and audited", async ({ answer, reason }) => {
    const t = setup({ bridge: { alta: () => accepted(), anulacion: answer } });
    await t.client.testConnection();
    t.setHistory([acceptedOrder()]);
    const result = await t.flow.cancelInvoice(acceptedOrder());
    expect(result).toMatchObject({ ok: false, error: { code: "AEAT_CANCELLATION_FAILED", message: reason } });
    expect(t.history[0]!.aeat!.invoiceStatus).toBe("accepted");
    expect(t.toasts).toEqual([expect.objectContaining({ description: reason, variant: "destructive" })]);
    expect(t.audits).toEqual([expect.objectContaining({ success: false, errorMessage: reason })]);
  });

  it("refuses to cancel an invoice AEAT has not accepted, without a request", async () => {
    const t = setup({ bridge: { alta: () => accepted(), anulacion: () => anulacionAnswer("Correcto") } });
    await t.client.testConnection();
    const pending = order({ aeat: { invoiceSent: true, invoiceStatus: "pending", invoiceNumber: "VLM2025-000001" } });
    expect((await t.flow.cancelInvoice(pending)).ok).toBe(false);
    expect(t.anulaciones).toEqual([]);
  });
});

describe("automatic registration", () => {
  const refused = () => json({ success: true, data: { Resultado: { EstadoEnvio: "Incorrecto" }, RegistroFactura: [{ DescripcionErrorRegistro: "NIF no identificado" }] } });
  // The sale's own toast already gave the number: a registration that went through adds none,
  // one AEAT refused is told once (not the emitter's toast and a second one besides).
  it.each([
    { name: "paid, connected", status: "paid", connected: true, sent: 1, recorded: "accepted", answer: accepted, toasts: [] },
    { name: "pay later", status: "unpaid", connected: true, sent: 0, recorded: undefined, answer: accepted, toasts: [] },
    { name: "bridge unreachable", status: "paid", connected: false, sent: 0, recorded: "error", answer: accepted, toasts: [] },
    {
      name: "refused by AEAT",
      status: "paid",
      connected: true,
      sent: 1,
      recorded: "rejected",
      answer: refused,
      toasts: [{ title: "Factura no registrada en AEAT", description: "Factura VLM2025-000001: NIF no identificado", variant: "destructive", duration: 8000 }],
    },
  ])("$name", async ({ status, connected, sent, recorded, answer, toasts }) => {
    const t = setup({ bridge: { alta: answer }, connected });
    await t.client.testConnection();
    const done = await t.flow.numberOnCompletion(order({ status }));
    t.setHistory([done]);
    vi.spyOn(console, "info").mockImplementation(() => {});
    t.flow.afterPayment(done);
    await vi.waitFor(() => expect(t.history[0]!.aeat?.invoiceStatus).toBe(recorded), { timeout: 2000 });
    await new Promise((r) => setTimeout(r, 50));
    expect(t.altas).toHaveLength(sent);
    expect(t.history[0]!.aeat?.invoiceStatus).toBe(recorded);
    expect(t.toasts).toEqual(toasts);
    if (recorded === "error") expect(t.history[0]!.aeat!.invoiceNumber).toBe("VLM2025-000001");
  });
});
