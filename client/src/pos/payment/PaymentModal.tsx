/**
 * The payment dialog: method, cash typed on the keypad or the keyboard, change,
 * and the ticket question whose answer completes the order.
 */
import { Dialog } from "@kobalte/core/dialog";
import "../pos.css";
import { createEffect, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { formatEuro } from "../../core/money";
import type { Order } from "../../core/types";
import { useViewport } from "../../core/viewport";
import { ClockIcon, CreditCardIcon, EuroIcon } from "../icons";
import { posLogger } from "../log";
import { notify } from "../notify";
import {
  applyKeyboardKey,
  applyKeypadKey,
  buildCompletedOrder,
  changeText,
  KEYPAD_KEYS,
  readAmount,
  type PaymentMethod,
} from "./cashAmount";
import { TicketQuestionDialog } from "./TicketQuestionDialog";

export type CompletedOrder = ReturnType<typeof buildCompletedOrder<Order>>;

export interface PaymentModalProps {
  isPaymentModalOpen: boolean;
  setIsPaymentModalOpen: (open: boolean) => void;
  cashAmount: string;
  setCashAmount: (amount: string) => void;
  paymentMethod: string;
  setPaymentMethod: (method: string) => void;
  newOrder: Order | null | undefined;
  handleCompleteOrder: (order: CompletedOrder) => unknown;
  showTicketDialog: boolean;
  setShowTicketDialog: (open: boolean) => void;
  /** Called with the answer and the order just completed. */
  handleTicketPrintingComplete: (print: boolean, order: CompletedOrder) => unknown;
}

const METHODS: { value: PaymentMethod; label: string; icon: typeof EuroIcon }[] = [
  { value: "efectivo", label: "Efectivo", icon: EuroIcon },
  { value: "tarjeta", label: "Tarjeta", icon: CreditCardIcon },
  { value: "pagar_luego", label: "Pagar Luego", icon: ClockIcon },
];

function asMethod(value: string): PaymentMethod {
  return value === "tarjeta" || value === "pagar_luego" ? value : "efectivo";
}

export function PaymentModal(props: PaymentModalProps) {
  const log = posLogger("NewOrder");
  const viewport = useViewport();
  const [cash, setCash] = createSignal(props.cashAmount);
  const [method, setMethod] = createSignal<PaymentMethod>(asMethod(props.paymentMethod));
  // Local copies follow the store; local edits reach it only on completion.
  createEffect(() => setCash(props.cashAmount));
  createEffect(() => setMethod(asMethod(props.paymentMethod)));

  const total = () => props.newOrder?.total ?? 0;
  const change = () => changeText(cash(), total());

  onMount(() => {
    const onKey = (event: KeyboardEvent) => {
      if (method() !== "efectivo") return;
      const next = applyKeyboardKey(cash(), event.key);
      if (next === null) return;
      event.preventDefault();
      event.stopPropagation();
      setCash(next);
    };
    window.addEventListener("keydown", onKey);
    onCleanup(() => window.removeEventListener("keydown", onKey));
  });

  function handleConfirmPayment() {
    props.setShowTicketDialog(true);
    log.info("handleConfirmPayment");
    if (method() === "pagar_luego") {
      notify({ title: "Pago Pendiente", description: "La orden se ha registrado como pendiente de pago." });
    } else {
      notify({ title: "Pago Confirmado!", description: "El pago ha sido procesado exitosamente." });
    }
  }

  function answer(print: boolean) {
    const order = props.newOrder;
    if (!order) {
      props.setShowTicketDialog(false);
      return;
    }
    const chosen = method();
    const completed = buildCompletedOrder(order, chosen, cash());
    void props.handleCompleteOrder(completed);
    void props.handleTicketPrintingComplete(print, completed);
    props.setCashAmount("");
    props.setPaymentMethod("efectivo");
    // The store may already hold these values (no change to follow), so reset the local copies too.
    setCash("");
    setMethod("efectivo");
    if (print) {
      notify({ title: "Imprimiendo ticket...", description: "El ticket se esta imprimiendo." });
    } else {
      notify({
        title: "Orden completada",
        description:
          chosen === "pagar_luego"
            ? "La orden ha sido registrada como pendiente de pago."
            : "La orden ha sido completada sin imprimir ticket.",
      });
    }
  }

  return (
    <>
      <Dialog open={props.isPaymentModalOpen} onOpenChange={props.setIsPaymentModalOpen}>
        <Dialog.Portal>
          <Dialog.Overlay class="pos-dialog__overlay" />
          <div class="pos-dialog__positioner">
            <Dialog.Content
              class="pos-dialog payment"
              classList={{ "payment--mobile": viewport.isMobile() }}
              data-testid="payment-modal"
            >
              <Dialog.Title class="pos-dialog__title">Completar Pedido</Dialog.Title>
              <div class="payment__methods" role="radiogroup" aria-label="Método de pago">
                <For each={METHODS}>
                  {(m) => (
                    <button
                      type="button"
                      role="radio"
                      aria-checked={method() === m.value}
                      class="pos-button"
                      classList={{ "pos-button--primary": method() === m.value, "pos-button--outline": method() !== m.value }}
                      onClick={() => setMethod(m.value)}
                    >
                      <m.icon size={18} /> {m.label}
                    </button>
                  )}
                </For>
              </div>
              <div class="payment__content">
                <Show
                  when={method() === "efectivo"}
                  fallback={
                    <dl class="pos-summary payment__plain" data-testid="payment-summary">
                      <div class="pos-summary__row">
                        <dt>Total:</dt>
                        <dd>{total().toFixed(2)}</dd>
                      </div>
                      <div class="pos-summary__row">
                        <dt>Cantidad Ingresada:</dt>
                        <dd>{cash() || "0"}</dd>
                      </div>
                      <div class="pos-summary__row">
                        <dt>Cambio:</dt>
                        <dd data-testid="payment-change">{change()}</dd>
                      </div>
                    </dl>
                  }
                >
                  <div class="payment__cash">
                    <div class="payment__keypad-area">
                      <p class="payment__label">Cantidad en Efectivo</p>
                      <div class="payment__keypad">
                        <For each={KEYPAD_KEYS}>
                          {(key) => (
                            <button
                              type="button"
                              class="pos-button pos-button--outline payment__key"
                              data-testid={`key-${key}`}
                              onClick={() => setCash(applyKeypadKey(cash(), key))}
                            >
                              {key}
                            </button>
                          )}
                        </For>
                      </div>
                    </div>
                    <dl class="payment__card" data-testid="payment-summary">
                      <div class="payment__card-row payment__card-row--total">
                        <dt>Total:</dt>
                        <dd data-testid="payment-total">{formatEuro(total())}</dd>
                      </div>
                      <div class="payment__card-row">
                        <dt>Cantidad Ingresada:</dt>
                        <dd data-testid="payment-cash">{formatEuro(readAmount(cash()))}</dd>
                      </div>
                      <div class="payment__card-row payment__card-row--change">
                        <dt>Cambio:</dt>
                        <dd data-testid="payment-change">{formatEuro(Number(change()))}</dd>
                      </div>
                    </dl>
                  </div>
                </Show>
              </div>
              <div class="pos-dialog__footer payment__footer">
                <button type="button" class="pos-button pos-button--outline" onClick={() => props.setIsPaymentModalOpen(false)}>
                  Cancelar
                </button>
                <button
                  type="button"
                  class="pos-button pos-button--primary payment__confirm"
                  data-testid="payment-confirm-button"
                  onClick={handleConfirmPayment}
                >
                  {method() === "pagar_luego" ? "Confirmar Pedido" : "Confirmar Pago"}
                </button>
              </div>
            </Dialog.Content>
          </div>
        </Dialog.Portal>
      </Dialog>
      <TicketQuestionDialog
        open={props.showTicketDialog}
        onDismiss={() => props.setShowTicketDialog(false)}
        onAnswer={answer}
      />
    </>
  );
}
