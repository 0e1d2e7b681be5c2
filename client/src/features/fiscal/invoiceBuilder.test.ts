// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Order } from "../../lib/types";
import {
  buildInvoiceRequest,
  calculateMultipleTaxBreakdown,
  calculateTaxBreakdown,
  generateInvoiceNumber,
  INVOICE_COUNTER_KEY,
  invoiceDisplayState,
  invoiceQrUrl,
  LocalInvoiceCounter,
  mapRegistrationResponse,
  peekNextInvoiceNumber,
  validateBusinessData,
  invoiceCustomerOf,
  invoiceTypeOf,
  recipientOf,
  validateOrder,
} from "./invoiceBuilder";

const business = { nif: "b12345674", nombreRazon: "Bar El Velmor S.L.", serieFactura: "VLM", tipoFactura: "F2", descripcionOperacion: "" };

function paidOrder(over: Partial<Order> = {}): Order {
  return {
    id: 1700000000123,
    date: "2025-03-15",
    total: 12.1,
    change: 0,
    totalPaid: 12.1,
    itemCount: 1,
    tableNumber: 3,
    paymentMethod: "efectivo",
    status: "paid",
    items: [{ id: 1, name: "Menu", price: 12.1, quantity: 1 }],
    ...over,
  };
}

beforeEach(() => localStorage.clear());

describe("invoice numbering", () => {
  it.each([
    { name: "first of the year", stored: undefined, series: "VLM", year: 2025, expected: "VLM2025-000001" },
    { name: "continues the year", stored: { VLM: { serie: "VLM", year: 2025, lastNumber: 41 } }, series: "VLM", year: 2025, expected: "VLM2025-000042" },
    { name: "restarts after New Year", stored: { VLM: { serie: "VLM", year: 2025, lastNumber: 900 } }, series: "VLM", year: 2026, expected: "VLM2026-000001" },
    { name: "default prefix", stored: undefined, series: "TPV-", year: 2025, expected: "TPV-2025-000001" },
    { name: "other prefix unaffected", stored: { VLM: { serie: "VLM", year: 2025, lastNumber: 7 } }, series: "TPV-", year: 2025, expected: "TPV-2025-000001" },
    { name: "unreadable counter starts at 1", stored: "{broken", series: "VLM", year: 2025, expected: "VLM2025-000001" },
  ])("$name", async ({ stored, series, year, expected }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    if (stored !== undefined) localStorage.setItem(INVOICE_COUNTER_KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
    const counter = new LocalInvoiceCounter();
    const now = new Date(year, 0, 1, 0, 30);
    expect(peekNextInvoiceNumber(series, counter, now)).toBe(expected);
    expect(await generateInvoiceNumber(series, counter, now)).toBe(expected);
    expect(JSON.parse(localStorage.getItem(INVOICE_COUNTER_KEY)!)[series]).toEqual({ serie: series, year, lastNumber: Number(expected.slice(-6)) });
  });

  it("keeps two prefixes apart across calls", async () => {
    const counter = new LocalInvoiceCounter();
    const now = new Date(2025, 5, 1);
    const issued = [];
    for (const series of ["A", "B", "A", "A", "B"]) issued.push(await generateInvoiceNumber(series, counter, now));
    expect(issued).toEqual(["A2025-000001", "B2025-000001", "A2025-000002", "A2025-000003", "B2025-000002"]);
  });

});

describe("IVA breakdown", () => {
  it.each([
    { total: 12.1, rate: 21, base: 10, tax: 2.1 },
    { total: 45.5, rate: 10, base: 41.36, tax: 4.14 },
    { total: 1, rate: 21, base: 0.83, tax: 0.17 },
    { total: 3.3, rate: 10, base: 3, tax: 0.3 },
    { total: 0.05, rate: 4, base: 0.05, tax: 0 },
  ])("$total at $rate %", ({ total, rate, base, tax }) => {
    expect(calculateTaxBreakdown(total, rate)).toEqual({ rate, baseAmount: base, taxAmount: tax });
  });

  it("defaults to 21 % and groups several rates in order of first appearance", () => {
    expect(calculateTaxBreakdown(12.1).rate).toBe(21);
    expect(
      calculateMultipleTaxBreakdown([
        { total: 12.1, taxRate: 21 },
        { total: 45.5, taxRate: 10 },
        { total: 12.1, taxRate: 21 },
      ]),
    ).toEqual([
      { rate: 21, baseAmount: 20, taxAmount: 4.2 },
      { rate: 10, baseAmount: 41.36, taxAmount: 4.14 },
    ]);
  });
});

describe("validation", () => {
  it.each([
    { name: "valid", order: paidOrder(), errors: [] },
    { name: "not paid", order: paidOrder({ status: "unpaid" }), errors: ["El pedido debe estar pagado para emitir factura"] },
    { name: "zero total", order: paidOrder({ total: 0 }), errors: ["El total del pedido debe ser mayor que 0"] },
    {
      name: "everything wrong in order",
      order: paidOrder({ status: "inProgress", total: -1, items: [], aeat: { invoiceStatus: "accepted" } }),
      errors: [
        "El pedido debe estar pagado para emitir factura",
        "El total del pedido debe ser mayor que 0",
        "El pedido debe tener al menos un producto",
        "El pedido ya tiene una factura aceptada por AEAT",
      ],
    },
  ])("order: $name", ({ order, errors }) => {
    expect(validateOrder(order)).toEqual({ isValid: errors.length === 0, errors });
  });

  it.each([
    { name: "valid", data: business, errors: [] },
    { name: "empty", data: { nif: " ", nombreRazon: "", serieFactura: "" }, errors: ["El NIF/CIF es obligatorio", "La razón social es obligatoria", "El prefijo de serie de factura es obligatorio"] },
    { name: "eight characters", data: { ...business, nif: "B1234567" }, errors: ["El NIF/CIF debe tener 9 caracteres alfanuméricos"] },
    { name: "symbol in NIF", data: { ...business, nif: "B1234567-" }, errors: ["El NIF/CIF debe tener 9 caracteres alfanuméricos"] },
    { name: "one-letter name", data: { ...business, nombreRazon: " X " }, errors: ["La razón social debe tener al menos 2 caracteres"] },
  ])("business data: $name", ({ data, errors }) => {
    expect(validateBusinessData(data)).toEqual({ isValid: errors.length === 0, errors });
  });

  const giralda = { id: 7, cifNif: "A58818501", nombreFiscal: "Distribuciones Giralda S.A.", direccion: "Calle Sierpes 12", codigoPostal: "41004", poblacion: "Sevilla" };
  it.each([
    { name: "no record", aeat: undefined, type: "F2", recipient: null },
    { name: "a record without customer", aeat: { invoiceSent: false }, type: "F2", recipient: null },
    { name: "a customer", aeat: { invoiceSent: false, customer: giralda }, type: "F1", recipient: { nif: "A58818501", nombre: "Distribuciones Giralda S.A." } },
    { name: "a customer without legal name", aeat: { customer: { ...giralda, nombreFiscal: " " } }, type: "F1", recipient: null },
    { name: "an empty customer", aeat: { customer: { cifNif: "", nombreFiscal: "" } }, type: "F2", recipient: null },
    { name: "a customer that is not a record", aeat: { customer: "Giralda" }, type: "F2", recipient: null },
  ])("invoice type and recipient of an order with $name", ({ aeat, type, recipient }) => {
    const order = paidOrder({ aeat });
    expect(invoiceTypeOf(order)).toBe(type);
    expect(recipientOf(order)).toEqual(recipient);
  });

  it("keeps every printed field of the chosen customer", () => {
    expect(invoiceCustomerOf(paidOrder({ aeat: { customer: { ...giralda, telefono: "954000000" } } }))).toEqual(giralda);
  });
});

describe("registration request", () => {
  it("builds the request with the given number, date and breakdown", async () => {
    const built = await buildInvoiceRequest(paidOrder(), business, 21, { invoiceNumber: "VLM2025-000001", fecha: "15-03-2025" });
    expect(built.request).toEqual({
      Cabecera: { ObligadoEmision: { NombreRazon: "Bar El Velmor S.L.", NIF: "B12345674" }, TipoComunicacion: "A0" },
      RegistroFactura: [
        {
          IDFactura: { IDEmisorFactura: "B12345674", NumSerieFactura: "VLM2025-000001", FechaExpedicion: "15-03-2025" },
          NombreRazonEmisor: "Bar El Velmor S.L.",
          TipoFactura: "F2",
          Desglose: { DetalleDesglose: [{ Impuesto: "01", ClaveRegimen: "01", BaseImponible: 10, TipoImpositivo: 21, CuotaRepercutida: 2.1 }] },
          Importe: { TotalFactura: 12.1 },
          DescripcionOperacion: "Venta TPV - Pedido #1700000000123",
        },
      ],
    });
  });

  it("sends the order's customer as the recipient of a full invoice, whatever the configured type", async () => {
    const customer = { id: 7, cifNif: "a58818501", nombreFiscal: "Distribuciones Giralda S.A.", direccion: "", codigoPostal: "", poblacion: "" };
    const built = await buildInvoiceRequest(paidOrder({ aeat: { invoiceSent: false, customer } }), business, 21, { invoiceNumber: "VLM2025-000003", fecha: "15-03-2025" });
    const registro = (built.request.RegistroFactura as Record<string, unknown>[])[0]!;
    expect(registro.TipoFactura).toBe("F1");
    expect(registro.Destinatarios).toEqual({ IDDestinatario: [{ NombreRazon: "Distribuciones Giralda S.A.", NIF: "A58818501" }] });
    // Without a customer the same business data gives a simplified invoice with no recipient block.
    const simple = await buildInvoiceRequest(paidOrder(), { ...business, tipoFactura: "F1" }, 21, { invoiceNumber: "VLM2025-000004", fecha: "15-03-2025" });
    const plain = (simple.request.RegistroFactura as Record<string, unknown>[])[0]!;
    expect(plain.TipoFactura).toBe("F2");
    expect(plain).not.toHaveProperty("Destinatarios");
  });

  it("takes a new number when none is given and marks a correction of a rejected record", async () => {
    const built = await buildInvoiceRequest(paidOrder(), { ...business, descripcionOperacion: "Hostelería" }, 10, {
      correction: true,
      now: new Date(2025, 2, 15, 12),
    });
    expect(built.invoiceNumber).toBe("VLM2025-000001");
    expect(built.fechaExpedicion).toBe("15-03-2025");
    const registro = (built.request.RegistroFactura as Record<string, unknown>[])[0]!;
    expect(registro).toMatchObject({ Subsanacion: "S", RechazoPrevio: "X", DescripcionOperacion: "Hostelería" });
  });

  it("gives the bridge's QR address for the same invoice", () => {
    // The bridge answers this address for VLM2025-000001 of B12345674, 15-03-2025, 12.10 € in test.
    expect(invoiceQrUrl("test", "b12345674", "VLM2025-000001", "15-03-2025", 12.1)).toBe(
      "https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345674&numserie=VLM2025-000001&fecha=15-03-2025&importe=12.10",
    );
    expect(invoiceQrUrl("production", "B12345674", "TPV-2025 Ñ/1", "01-01-2025", 5)).toBe(
      "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345674&numserie=TPV-2025%20%C3%91%2F1&fecha=01-01-2025&importe=5.00",
    );
  });
});

describe("answer mapping and display state", () => {
  const invoice = { invoiceNumber: "VLM2025-000002", taxBreakdown: [{ rate: 21, baseAmount: 10, taxAmount: 2.1 }] };
  const at = new Date("2025-03-15T10:00:00Z");
  it.each([
    { estado: "Correcto", status: "accepted", csv: "ABCDEFGHIJKLMNOP", error: undefined },
    { estado: "AceptadoConErrores", status: "accepted", csv: "ABCDEFGHIJKLMNOP", error: undefined },
    { estado: "Incorrecto", status: "rejected", csv: undefined, error: "NIF no censado" },
    { estado: "Raro", status: "error", csv: undefined, error: undefined },
    { estado: undefined, status: "error", csv: undefined, error: undefined },
  ])("EstadoEnvio $estado → $status", ({ estado, status, csv, error }) => {
    const data = {
      Resultado: estado ? { EstadoEnvio: estado } : undefined,
      RegistroFactura: [{ CSV: csv, CodigoEstadoRegistro: "4104", DescripcionErrorRegistro: estado === "Incorrecto" ? "NIF no censado" : "aviso" }],
    };
    const record = mapRegistrationResponse(data, invoice, at);
    expect(record.invoiceStatus).toBe(status);
    expect(record.csv).toBe(csv);
    expect(record.invoiceError).toBe(error);
    expect(record).toMatchObject({ invoiceSent: true, invoiceNumber: "VLM2025-000002", numSerieFactura: "VLM2025-000002", invoiceSentAt: at.toISOString(), aeatResponseCode: "4104", taxBreakdown: invoice.taxBreakdown });
  });

  it("takes the first error message of a rejection without a description", () => {
    const record = mapRegistrationResponse({ Resultado: { EstadoEnvio: "Incorrecto" }, RegistroFactura: [{}], errors: [{ message: "motivo" }] }, invoice, at);
    expect(record.invoiceError).toBe("motivo");
  });

  it.each([
    { aeat: undefined, state: "not_invoiced" },
    { aeat: { invoiceSent: false, invoiceNumber: "VLM2025-000001" }, state: "not_invoiced" },
    { aeat: { invoiceSent: false, invoiceStatus: "pending" }, state: "pending" },
    { aeat: { invoiceSent: true, invoiceStatus: "pending" }, state: "pending" },
    { aeat: { invoiceSent: true }, state: "sent" },
    { aeat: { invoiceSent: true, invoiceStatus: "accepted" }, state: "accepted" },
    { aeat: { invoiceSent: true, invoiceStatus: "rejected" }, state: "rejected" },
    { aeat: { invoiceSent: true, invoiceStatus: "error" }, state: "error" },
    { aeat: { invoiceSent: true, invoiceStatus: "accepted", anulacion: { estado: "pending" } }, state: "cancelling" },
    // A refused cancellation is the invoice's state (with AEAT's reason), not the registration's "accepted" under it.
    { aeat: { invoiceSent: true, invoiceStatus: "accepted", anulacion: { estado: "rejected" } }, state: "cancel_rejected" },
    { aeat: { invoiceSent: true, invoiceStatus: "cancelled", anulacion: { estado: "accepted" } }, state: "cancelled" },
  ])("display state of $aeat is $state", ({ aeat, state }) => {
    expect(invoiceDisplayState(aeat)).toBe(state);
  });
});
