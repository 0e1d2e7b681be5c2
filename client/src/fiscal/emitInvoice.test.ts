import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Order } from "../core/types";
import { AEATClient } from "./AEATClient";
import { FiscalFlow } from "./fiscalFlow";
import { LocalInvoiceCounter } from "./invoiceBuilder";
import type { InvoiceStoreAccess } from "./invoiceRecords";

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
const business = { nif: "B12345674", nombreRazon: "Bar El Velmor S.L.", serieFactura: "VLM", tipoFactura: "F2", descripcionOperacion: "" };

type Bridge = { alta: (body: any) => Response | Promise<Response>; consultar?: (body: any) => Response };

function setup(options: { bridge: Bridge; connected?: boolean; config?: Record<string, unknown> }) {
  localStorage.setItem("tpv-aeat-config", JSON.stringify({ mode: "external", externalUrl: "http://127.0.0.1:3901", autoSendInvoices: true, businessData: business, ...options.config }));
  const altas: any[] = [];
  const fetch = vi.fn(async (url: string, init?: RequestInit) => {
    if (url.endsWith("/api/health/soap")) return json({ success: true, data: { connected: options.connected !== false, endpoint: "SIMULADO" } });
    const body = JSON.parse(String(init?.body ?? "{}"));
    if (url.endsWith("/api/facturas/alta")) {
      altas.push(body);
      return options.bridge.alta(body);
    }
    if (url.endsWith("/api/facturas/consultar")) return options.bridge.consultar!(body);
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
  };
  const toasts: { title: string; variant?: string }[] = [];
  const flow = new FiscalFlow({ client, access, toast: (t) => void toasts.push(t), autoSendDelay: 0, now: () => new Date(2025, 2, 15, 12) });
  return { client, flow, access, altas, toasts, writes, get history() { return history; }, setHistory: (h: Order[]) => (history = h) };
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
    expect(result).toMatchObject({ success: true, invoiceNumber: "VLM2025-000001", csv: "ABCDEFGHIJKLMNOP" });
    expect(registro(t.altas[0]).IDFactura.NumSerieFactura).toBe("VLM2025-000001");
    expect(t.history[0]!.aeat).toMatchObject({ invoiceSent: true, invoiceStatus: "accepted", csv: "ABCDEFGHIJKLMNOP" });
    expect(t.writes.at(-1)!.aeat!.invoiceStatus).toBe("accepted");
    expect(t.toasts).toEqual([expect.objectContaining({ title: "Factura emitida correctamente" })]);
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
    expect(failed.success).toBe(false);
    expect(t.history[0]!.aeat).toMatchObject({ invoiceSent: true, invoiceStatus: status, invoiceNumber: "VLM2025-000001" });
    expect(t.toasts.at(-1)).toMatchObject({ variant: "destructive" });
    const retried = await t.flow.emitter.emitInvoice(t.history[0]!);
    expect(retried).toMatchObject({ success: true, invoiceNumber: "VLM2025-000001" });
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
    expect(result).toMatchObject({ success: true, queued: true });
    expect(t.history[0]!.aeat).toMatchObject({ invoiceSent: true, invoiceStatus: "pending" });
    expect(t.toasts.filter((x) => x.variant === "destructive")).toEqual([]);
    await t.flow.checkPendingInvoices();
    expect(t.history[0]!.aeat!.invoiceStatus).toBe("pending");
    state = "Correcto";
    await t.flow.checkPendingInvoices();
    expect(t.history[0]!.aeat).toMatchObject({ invoiceStatus: "accepted", csv: "QRSTUVWXYZ123456", invoiceNumber: "VLM2025-000001" });
  });

  it.each([
    { name: "not enabled", config: { mode: "disabled" }, title: "AEAT no habilitado" },
    { name: "incomplete data", config: { businessData: { ...business, nif: "B1234567" } }, title: "Datos fiscales incompletos" },
    { name: "F1 without customer", config: { businessData: { ...business, tipoFactura: "F1" } }, title: "Pedido no facturable" },
  ])("refuses before numbering: $name", async ({ config, title }) => {
    const t = setup({ bridge: { alta: () => accepted() }, config });
    await t.client.testConnection();
    const result = await t.flow.emitter.emitInvoice(order());
    expect(result.success).toBe(false);
    expect(t.toasts).toEqual([expect.objectContaining({ title, variant: "destructive" })]);
    expect(t.altas).toEqual([]);
    expect(localStorage.getItem("tpv-invoice-counter")).toBeNull();
    expect((await t.flow.numberOnCompletion(order())).aeat).toBeUndefined();
  });

  it("the F1 refusal names the customer rule", async () => {
    const t = setup({ bridge: { alta: () => accepted() }, config: { businessData: { ...business, tipoFactura: "F1" } } });
    await t.client.testConnection();
    const result = await t.flow.emitter.emitInvoice(order());
    expect(result.error).toBe("Pedido no facturable: La factura completa (F1) necesita un cliente con NIF; use F2 para tickets");
  });
});

describe("automatic registration", () => {
  it.each([
    { name: "paid, connected", status: "paid", connected: true, sent: 1, recorded: "accepted" },
    { name: "pay later", status: "unpaid", connected: true, sent: 0, recorded: undefined },
    { name: "bridge unreachable", status: "paid", connected: false, sent: 0, recorded: "error" },
  ])("$name", async ({ status, connected, sent, recorded }) => {
    const t = setup({ bridge: { alta: () => accepted() }, connected });
    await t.client.testConnection();
    const done = await t.flow.numberOnCompletion(order({ status }));
    t.setHistory([done]);
    vi.spyOn(console, "info").mockImplementation(() => {});
    t.flow.afterPayment(done);
    await vi.waitFor(() => expect(t.history[0]!.aeat?.invoiceStatus).toBe(recorded), { timeout: 2000 });
    await new Promise((r) => setTimeout(r, 50));
    expect(t.altas).toHaveLength(sent);
    expect(t.history[0]!.aeat?.invoiceStatus).toBe(recorded);
    if (!connected) expect(t.toasts).toEqual([]);
    if (recorded === "error") expect(t.history[0]!.aeat!.invoiceNumber).toBe("VLM2025-000001");
  });
});
