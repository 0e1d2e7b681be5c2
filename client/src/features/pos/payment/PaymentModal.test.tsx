// @vitest-environment jsdom
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Customer, Order } from "../../../lib/types";
import type { PaymentInvoicing } from "../../../lib/fiscal/invoiceChoice";
import { success, type Result } from "../../../lib/result";
import type { PaymentCompletion } from "./PaymentModal";

const toasts: string[] = [];
/** The sale's toast is raised with announceSale; how many reports it waits for (ticket, drawer) is noted after its title. */
const announced: { title: string; description: string; waitFor: number }[] = [];
vi.mock("../notify", () => ({
  notify: (t: { title: string }) => void toasts.push(t.title),
  announceSale: (t: { title: string; description: string }, waitFor: number) => {
    toasts.push(t.title);
    announced.push({ ...t, waitFor });
  },
}));

const { PaymentModal } = await import("./PaymentModal");

const order: Order = {
  id: 77,
  date: "2026-02-03",
  total: 12.5,
  change: 0,
  totalPaid: 0,
  itemCount: 5,
  tableNumber: 3,
  paymentMethod: "efectivo",
  ticketPath: "",
  status: "inProgress",
  items: [{ id: 2, name: "Cafe con leche", price: 2.5, quantity: 5, category: "Cafes" }],
};

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  toasts.length = 0;
  announced.length = 0;
  document.body.innerHTML = "";
});

type Complete = (o: unknown) => Promise<Result<PaymentCompletion>>;

function mount(
  options: {
    open?: boolean;
    total?: number;
    complete?: Complete;
    invoicing?: PaymentInvoicing | null;
    startMethod?: "efectivo" | "tarjeta" | "pagar_luego" | null;
    opensDrawer?: boolean;
  } = {},
) {
  const calls: string[] = [];
  const [open, setOpen] = createSignal(options.open ?? true);
  const charged = { ...order, total: options.total ?? order.total };
  const complete = vi.fn((o: unknown) => {
    calls.push(`complete:${JSON.stringify(o)}`);
    return options.complete ? options.complete(o) : Promise.resolve(success({ queued: false }));
  });
  const printed = vi.fn((answer: boolean) => void calls.push(`print:${answer}`));
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <PaymentModal
        isPaymentModalOpen={open()}
        setIsPaymentModalOpen={setOpen}
        newOrder={charged}
        handleCompleteOrder={complete}
        handleTicketPrintingComplete={printed}
        invoicing={options.invoicing ?? null}
        startMethod={options.startMethod}
        opensDrawer={options.opensDrawer}
      />
    ),
    host,
  );
  return { calls, complete, printed, setOpen };
}

/** Lets the awaited completion and the answer's follow-up run. */
const settle = () => new Promise((r) => setTimeout(r, 0));

const byTestId = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`)!;
const button = (name: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === name)!;
/** Chooses a payment method through its radio (the label's click checks it, as a tap does). */
const chooseMethod = (name: string) =>
  [...document.querySelectorAll<HTMLLabelElement>("label")].find((l) => l.textContent?.trim() === name)!.click();
const checkedMethod = () => document.querySelector<HTMLInputElement>('input[type="radio"]:checked')?.value;
const press = (key: string) => window.dispatchEvent(new KeyboardEvent("keydown", { key, cancelable: true }));

describe("PaymentModal", () => {
  it("takes cash from the keyboard and shows the change in the locale form", () => {
    mount();
    for (const key of ["2", "0", ",", "a", "5", "Backspace"]) press(key);
    expect(byTestId("payment-cash").textContent).toBe("20,00\u00a0€");
    expect(byTestId("payment-change").textContent).toBe("7,50\u00a0€");
    byTestId("key-C").click();
    byTestId("key-,").click();
    byTestId("key-5").click();
    byTestId("key-,").click();
    expect(byTestId("payment-cash").textContent).toBe("0,50\u00a0€");
  });

  it("ignores the keyboard for card payments; a card pays the total with no change, whatever was typed", async () => {
    const { complete } = mount();
    press("2");
    press("0");
    chooseMethod("Tarjeta");
    press("9");
    expect(byTestId("payment-change").textContent).toBe("0.00");
    expect(byTestId("payment-paid").textContent).toBe("12.50");
    button("Confirmar Pago").click();
    // Nothing is announced before the order is stored.
    expect(toasts).toEqual([]);
    button("No, gracias").click();
    await settle();
    expect(complete).toHaveBeenCalledWith(expect.objectContaining({ paymentMethod: "tarjeta", totalPaid: 12.5, change: 0, status: "paid" }), {});
    expect(toasts).toEqual(["Venta cobrada"]);
    expect(announced[0]).toMatchObject({ description: "Mesa 3: 12,50\u00a0€ con tarjeta. Sin ticket.", waitFor: 0 });
  });

  it("completes in order: store, print hand-off, reset, toast", async () => {
    const { calls } = mount();
    press("7");
    chooseMethod("Pagar luego");
    expect(button("Confirmar Pedido")).toBeTruthy();
    button("Confirmar Pedido").click();
    button("Sí, imprimir").click();
    await settle();
    expect(calls.map((c) => c.split(":")[0])).toEqual(["complete", "print"]);
    expect(JSON.parse(calls[0]!.slice("complete:".length))).toMatchObject({ status: "unpaid", totalPaid: 0, change: 0, ticketPath: "ticket.pdf" });
    expect(calls[1]).toBe("print:true");
    // The draft starts again: cash, nothing typed, no question pending.
    expect(checkedMethod()).toBe("efectivo");
    expect(byTestId("payment-cash").textContent).toBe("0,00\u00a0€");
    expect(document.querySelector('[data-testid="ticket-question"]')).toBeNull();
    expect(toasts).toEqual(["Pendiente de pago"]);
    expect(announced[0]).toMatchObject({ description: "Mesa 3 debe 12,50\u00a0€.", waitFor: 1 });
  });

  it.each([
    { name: "cash, ticket", method: null, print: "Sí, imprimir", waitFor: 2 },
    { name: "cash, no ticket", method: null, print: "No, gracias", waitFor: 1 },
    { name: "card, ticket", method: "Tarjeta", print: "Sí, imprimir", waitFor: 1 },
  ])("with the drawer opening after cash sales the toast also waits for its report ($name)", async ({ method, print, waitFor }) => {
    mount({ opensDrawer: true });
    if (method) chooseMethod(method);
    else {
      press("2");
      press("0");
    }
    button("Confirmar Pago").click();
    button(print).click();
    await settle();
    expect(announced).toHaveLength(1);
    expect(announced[0]!.waitFor).toBe(waitFor);
  });

  it("cash below the total cannot be confirmed", () => {
    const { complete } = mount({ total: 6.5 });
    press("5");
    expect(byTestId("payment-problem").textContent).toBe("Importe insuficiente");
    expect(button("Confirmar Pago").disabled).toBe(true);
    button("Confirmar Pago").click();
    expect(document.querySelector('[data-testid="ticket-question"]')).toBeNull();
    press(",");
    press("5");
    press("0");
    expect(byTestId("payment-problem").textContent).toBe("Importe insuficiente");
    press("Backspace");
    press("Backspace");
    press("Backspace");
    press("Backspace");
    press("7");
    expect(document.querySelector('[data-testid="payment-problem"]')).toBeNull();
    expect(button("Confirmar Pago").disabled).toBe(false);
    expect(complete).not.toHaveBeenCalled();
  });

  it.each([
    { code: "COMPLETION_UNREACHABLE", message: "No se pudo cobrar la venta: el servidor no está disponible.", toast: "No se pudo cobrar" },
    { code: "COMPLETION_REFUSED", message: "Importe insuficiente", toast: "Cobro rechazado" },
    { code: "STORAGE_WRITE_FAILED", message: "HTTP error! status: 404", toast: "Error al guardar la orden" },
  ])("a failed completion ($code) keeps the dialog and its amount, says why and hands nothing to printing", async ({ code, message, toast }) => {
    const { complete, printed } = mount({ complete: async () => ({ ok: false, error: { code, message } }) });
    press("2");
    press("0");
    button("Confirmar Pago").click();
    button("Sí, imprimir").click();
    await settle();
    expect(complete).toHaveBeenCalledTimes(1);
    expect(printed).not.toHaveBeenCalled();
    expect(toasts).toEqual([toast]);
    expect(byTestId("payment-cash").textContent).toBe("20,00\u00a0€");
    expect(button("Confirmar Pago").disabled).toBe(false);
  });

  it("a second tap on the answer while the order is being stored does nothing", async () => {
    let finish: (answer: Result<PaymentCompletion>) => void = () => {};
    const { complete, printed } = mount({ complete: () => new Promise((r) => (finish = r)) });
    chooseMethod("Tarjeta");
    button("Confirmar Pago").click();
    button("Sí, imprimir").click();
    expect(button("Sí, imprimir").disabled).toBe(true);
    button("Sí, imprimir").click();
    button("No, gracias").click();
    finish({ ok: true, value: { queued: false } });
    await settle();
    expect(complete).toHaveBeenCalledTimes(1);
    expect(printed.mock.calls).toEqual([[true, expect.objectContaining({ paymentMethod: "tarjeta" })]]);
  });

  it("a sale kept for the server says so instead of announcing success", async () => {
    const { printed } = mount({ complete: async () => ({ ok: true, value: { queued: true } }) });
    press("2");
    press("0");
    button("Confirmar Pago").click();
    button("No, gracias").click();
    await settle();
    expect(printed).toHaveBeenCalledTimes(1);
    expect(toasts).toEqual(["Sin conexión con el servidor"]);
  });

  it("digits typed while the dialog is closed change nothing", () => {
    const { setOpen } = mount({ open: false });
    for (const key of ["2", "0", ",", "5"]) press(key);
    setOpen(true);
    expect(byTestId("payment-cash").textContent).toBe("0,00\u00a0€");
    press("3");
    expect(byTestId("payment-cash").textContent).toBe("3,00\u00a0€");
    setOpen(false);
    press("9");
    setOpen(true);
    expect(byTestId("payment-cash").textContent).toBe("3,00\u00a0€");
  });

  it("starts the next sale from an empty amount in cash", async () => {
    mount();
    press("2");
    chooseMethod("Tarjeta");
    button("Confirmar Pago").click();
    button("No, gracias").click();
    await settle();
    expect(button("Confirmar Pago")).toBeTruthy();
    expect(byTestId("payment-cash").textContent).toBe("0,00\u00a0€");
  });

  it("quick cash: the exact amount and the notes above the total set the amount received and show the change", () => {
    mount({ total: 17.5 });
    const quick = () => [...document.querySelectorAll<HTMLButtonElement>('[data-testid="quick-cash-button"]')];
    expect(quick().map((b) => b.textContent)).toEqual(["Importe exacto", "20,00\u00a0€", "50,00\u00a0€"]);
    expect(document.querySelector('[data-testid="change-line"]')).toBeNull();
    quick()[1]!.click();
    expect(byTestId("payment-cash").textContent).toBe("20,00\u00a0€");
    expect(byTestId("change-line").textContent).toBe("Cambio 2,50\u00a0€");
    quick()[0]!.click();
    expect(byTestId("payment-cash").textContent).toBe("17,50\u00a0€");
    expect(document.querySelector('[data-testid="change-line"]')).toBeNull();
    expect(button("Confirmar Pago").disabled).toBe(false);
  });

  it.each([
    { start: "tarjeta" as const, fields: { paymentMethod: "tarjeta", status: "paid", totalPaid: 12.5 }, title: "Venta cobrada" },
    { start: "pagar_luego" as const, fields: { paymentMethod: "pagar_luego", status: "unpaid", totalPaid: 0 }, title: "Pendiente de pago" },
  ])("started for $start it asks only the ticket question, then completes through the store", async ({ start, fields, title }) => {
    const { complete, printed } = mount({ startMethod: start });
    expect(document.querySelector('[data-testid="payment-modal"]')).toBeNull();
    expect(byTestId("ticket-question").textContent).toContain("¿Desea imprimir el ticket?");
    button("No, gracias").click();
    await settle();
    expect(complete).toHaveBeenCalledWith(expect.objectContaining(fields), {});
    expect(printed).toHaveBeenCalledWith(false, expect.objectContaining(fields));
    expect(toasts).toEqual([title]);
  });

  it("started for a card, dismissing the question closes without charging; a failure shows the whole dialog", async () => {
    const first = mount({ startMethod: "tarjeta" });
    byTestId("ticket-question");
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await settle();
    expect(first.complete).not.toHaveBeenCalled();
    dispose?.();
    document.body.innerHTML = "";
    const failing = mount({ startMethod: "tarjeta", complete: async () => ({ ok: false, error: { code: "COMPLETION_REFUSED", message: "No" } }) });
    button("No, gracias").click();
    await settle();
    expect(failing.printed).not.toHaveBeenCalled();
    expect(checkedMethod()).toBe("tarjeta");
    expect(button("Confirmar Pago").disabled).toBe(false);
  });

  it("started for cash it opens the cash entry", () => {
    mount({ startMethod: "efectivo" });
    expect(byTestId("payment-modal")).toBeTruthy();
    expect(checkedMethod()).toBe("efectivo");
    expect(document.querySelector('[data-testid="ticket-question"]')).toBeNull();
  });

  it("stops listening to the keyboard once gone", () => {
    const spy = vi.spyOn(window, "removeEventListener");
    mount();
    dispose?.();
    dispose = undefined;
    expect(spy.mock.calls.some(([type]) => type === "keydown")).toBe(true);
  });
});

const customer = (id: number, nombreFiscal: string, cifNif: string, activo = true): Customer => ({
  id, cifNif, nombreFiscal, nombreComercial: "", direccion: "", codigoPostal: "", poblacion: "", telefono: "", email: "", activo, createdAt: "2026-01-01T00:00:00.000Z",
});

/** Fiscal invoicing as the dialog sees it: F2 is refused above 3,000 €, one customer is unfit. */
function fakeInvoicing(calls: string[]): PaymentInvoicing {
  const register = [customer(5, "Distribuciones Giralda S.A.", "A58818501"), customer(6, "Mal NIF S.L.", "A58818502"), customer(9, "De baja S.L.", "B12345674", false)];
  return {
    enabled: () => true,
    customers: () => register,
    refusal: (order, who) => {
      if (who?.id === 6) return { message: "El carácter de control del CIF no es correcto", offersFullInvoice: false };
      if (!who && order.total > 3000) return { message: "Una factura simplificada no puede superar 3000,00 €. Emita una factura completa eligiendo un cliente.", offersFullInvoice: true };
      return null;
    },
    choose: (orderId, who) => {
      calls.push(`choose:${orderId}:${who?.id ?? "none"}`);
      return success();
    },
  };
}

const select = () => byTestId("invoice-customer") as HTMLSelectElement;
const pick = (value: string) => {
  select().value = value;
  select().dispatchEvent(new Event("change", { bubbles: true }));
};

describe("PaymentModal invoice choice", () => {
  it("shows no invoice choice without fiscal invoicing", () => {
    mount();
    expect(document.querySelector('[data-testid="payment-invoice"]')).toBeNull();
  });

  it("lists the active customers and says which invoice the sale gets", () => {
    const calls: string[] = [];
    mount({ invoicing: fakeInvoicing(calls) });
    expect([...select().options].map((o) => o.textContent)).toEqual([
      "Simplificada (sin cliente)",
      "Distribuciones Giralda S.A. — A58818501",
      "Mal NIF S.L. — A58818502",
    ]);
    expect(byTestId("invoice-kind").textContent).toBe("Factura simplificada (F2)");
    pick("5");
    expect(byTestId("invoice-kind").textContent).toBe("Factura completa (F1) a nombre de Distribuciones Giralda S.A.");
  });

  it("refuses a simplified invoice above 3,000 € before anything is completed, and offers the full invoice", async () => {
    const calls: string[] = [];
    const { complete } = mount({ total: 3200, invoicing: fakeInvoicing(calls) });
    chooseMethod("Tarjeta");
    expect(byTestId("invoice-refusal").textContent).toContain("no puede superar 3000,00 €");
    expect(button("Factura completa con cliente")).toBeTruthy();
    expect(button("Confirmar Pago").disabled).toBe(true);
    button("Confirmar Pago").click();
    expect(document.querySelector('[data-testid="ticket-question"]')).toBeNull();
    button("Factura completa con cliente").click();
    expect(document.activeElement).toBe(select());

    pick("5");
    expect(document.querySelector('[data-testid="invoice-refusal"]')).toBeNull();
    button("Confirmar Pago").click();
    button("No, gracias").click();
    await settle();
    expect(calls).toEqual(["choose:77:5"]);
    expect(complete).toHaveBeenCalledTimes(1);
  });

  it("refuses an unfit customer with the reason and keeps the sale open", () => {
    const calls: string[] = [];
    const { complete } = mount({ invoicing: fakeInvoicing(calls) });
    chooseMethod("Tarjeta");
    pick("6");
    expect(byTestId("invoice-refusal").textContent).toBe("El carácter de control del CIF no es correcto");
    expect(document.querySelector('[data-testid="offer-full-invoice"]')).toBeNull();
    expect(button("Confirmar Pago").disabled).toBe(true);
    expect(complete).not.toHaveBeenCalled();
  });

  it.each([
    { name: "a card sale without customer", method: "Tarjeta", confirm: "Confirmar Pago", customerId: "", chosen: ["choose:77:none"] },
    { name: "a card sale for a customer", method: "Tarjeta", confirm: "Confirmar Pago", customerId: "5", chosen: ["choose:77:5"] },
    { name: "a sale paid later (never invoiced)", method: "Pagar luego", confirm: "Confirmar Pedido", customerId: null, chosen: [] },
  ])("records the choice before completing $name, then starts the next sale without customer", async ({ method, confirm, customerId, chosen }) => {
    const calls: string[] = [];
    const { complete } = mount({ invoicing: fakeInvoicing(calls) });
    chooseMethod(method);
    if (customerId !== null) pick(customerId);
    else expect(document.querySelector('[data-testid="payment-invoice"]')).toBeNull();
    button(confirm).click();
    button("No, gracias").click();
    await settle();
    expect(calls).toEqual(chosen);
    // The store's completion is told the customer of a full invoice, by id.
    expect((complete.mock.calls[0] as unknown[])[1]).toEqual(customerId ? { customerId: Number(customerId) } : {});
    expect(select().value).toBe("");
  });
});
