import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Order } from "../../core/types";

const toasts: string[] = [];
vi.mock("../notify", () => ({ notify: (t: { title: string }) => void toasts.push(t.title) }));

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
  document.body.innerHTML = "";
});

function mount() {
  const calls: string[] = [];
  const [cash, setCash] = createSignal("");
  const [method, setMethod] = createSignal("efectivo");
  const [ticket, setTicket] = createSignal(false);
  const complete = vi.fn((o: unknown) => void calls.push(`complete:${JSON.stringify(o)}`));
  const printed = vi.fn((answer: boolean) => void calls.push(`print:${answer}`));
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <PaymentModal
        isPaymentModalOpen
        setIsPaymentModalOpen={() => {}}
        cashAmount={cash()}
        setCashAmount={(v) => {
          calls.push(`cash:${v}`);
          setCash(v);
        }}
        paymentMethod={method()}
        setPaymentMethod={(v) => {
          calls.push(`method:${v}`);
          setMethod(v);
        }}
        newOrder={order}
        handleCompleteOrder={complete}
        showTicketDialog={ticket()}
        setShowTicketDialog={setTicket}
        handleTicketPrintingComplete={printed}
      />
    ),
    host,
  );
  return { calls, complete, printed };
}

const byTestId = (id: string) => document.querySelector<HTMLElement>(`[data-testid="${id}"]`)!;
const button = (name: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === name)!;
const press = (key: string) => window.dispatchEvent(new KeyboardEvent("keydown", { key, cancelable: true }));

describe("PaymentModal", () => {
  it("takes cash from the keyboard and shows the change in the locale form", () => {
    mount();
    for (const key of ["2", "0", ",", "a", "5", "Backspace"]) press(key);
    expect(byTestId("payment-cash").textContent).toBe("20,00\u00a0€");
    expect(byTestId("payment-change").textContent).toBe("7,50\u00a0€");
    byTestId("key-C").click();
    byTestId("key-.").click();
    byTestId("key-5").click();
    byTestId("key-.").click();
    expect(byTestId("payment-cash").textContent).toBe("0,50\u00a0€");
  });

  it("ignores the keyboard for card payments and keeps the typed amount", () => {
    const { complete } = mount();
    press("2");
    press("0");
    button("Tarjeta").click();
    press("9");
    expect(byTestId("payment-change").textContent).toBe("7.50");
    button("Confirmar Pago").click();
    expect(toasts).toEqual(["Pago Confirmado!"]);
    button("No, gracias").click();
    expect(complete).toHaveBeenCalledWith(expect.objectContaining({ paymentMethod: "tarjeta", totalPaid: 20, change: 7.5, status: "paid" }));
  });

  it("completes in order: store, print hand-off, reset, toast", () => {
    const { calls } = mount();
    button("Pagar Luego").click();
    expect(button("Confirmar Pedido")).toBeTruthy();
    button("Confirmar Pedido").click();
    button("Si, imprimir").click();
    expect(calls.map((c) => c.split(":")[0])).toEqual(["complete", "print", "cash", "method"]);
    expect(JSON.parse(calls[0]!.slice("complete:".length))).toMatchObject({ status: "unpaid", totalPaid: 0, change: 0, ticketPath: "ticket.pdf" });
    expect(calls.slice(1)).toEqual(["print:true", "cash:", "method:efectivo"]);
    expect(toasts).toEqual(["Pago Pendiente", "Imprimiendo ticket..."]);
  });

  it("starts the next sale from an empty amount in cash", () => {
    mount();
    press("2");
    button("Tarjeta").click();
    button("Confirmar Pago").click();
    button("No, gracias").click();
    expect(button("Confirmar Pago")).toBeTruthy();
    expect(byTestId("payment-cash").textContent).toBe("0,00\u00a0€");
  });

  it("stops listening to the keyboard once gone", () => {
    const spy = vi.spyOn(window, "removeEventListener");
    mount();
    dispose?.();
    dispose = undefined;
    expect(spy.mock.calls.some(([type]) => type === "keydown")).toBe(true);
  });
});
