/**
 * The payment dialog: method, cash typed on the keypad or the keyboard, change,
 * and the ticket question whose answer completes the order. The draft (amount
 * typed, method chosen, the ticket question) is the dialog's own and starts
 * again after each completed sale; it holds no order state, so any screen can
 * reuse it with its own order and handlers.
 *
 * The answer waits for `handleCompleteOrder`: while it runs both answers are
 * disabled; a failed completion (a `Result` with `ok: false`) shows an error
 * toast and leaves the dialog as it was so the waiter can try again; only a
 * charged order reaches the print hand-off.
 */
import { Dialog } from "@kobalte/core/dialog";
import { RadioGroup } from "@kobalte/core/radio-group";
import "../pos.css";
import "./invoiceChoice.css";
import "./payment.css";
import { createEffect, createSignal, For, on, onCleanup, Show } from "solid-js";
import { UNKNOWN_ERROR_CODE } from "../../../lib/errorCodes";
import { formatAmountPlain, formatEuro } from "../../../lib/money";
import { failure, type Result } from "../../../lib/result";
import type { Order } from "../../../lib/types";
import { useViewport } from "../../../lib/viewport";
import { ClockIcon, CreditCardIcon, EuroIcon } from "../icons";
import { posLogger } from "../log";
import { announceSale, notify } from "../notify";
import {
  applyKeyboardKey,
  applyKeypadKey,
  buildCompletedOrder,
  changeText,
  amountText,
  KEYPAD_KEYS,
  paymentProblem,
  quickCashAmounts,
  readAmount,
  type PaymentMethod,
} from "./cashAmount";
import { customerLabel, paymentInvoicing, type PaymentInvoicing } from "../../../lib/fiscal/invoiceChoice";
import { TicketQuestionDialog } from "./TicketQuestionDialog";
import { completionFailureNotice } from "./completionNotice";
import { takeRequestedMethod } from "./chargeStart";
import { saleNotice } from "./saleNotice";
import { drawerOpensAfter } from "../printing/autoCashDrawer";
import { tableLabel } from "../ordering/tableEntries";

export type CompletedOrder = ReturnType<typeof buildCompletedOrder<Order>>;

/** What a completed payment tells the dialog: whether the sale waits for the server. */
export interface PaymentCompletion {
  queued: boolean;
  /** The sale as the store holds it now (its invoice number among the rest), when known. */
  stored?: { aeat?: { invoiceNumber?: string | null } | null };
}

export interface PaymentModalProps {
  isPaymentModalOpen: boolean;
  setIsPaymentModalOpen: (open: boolean) => void;
  newOrder: Order | null | undefined;
  /**
   * Called with the completed order. A failure keeps the dialog open for another try;
   * `queued` means stored later, when the server answers.
   */
  handleCompleteOrder: (order: CompletedOrder, choice: { customerId?: number }) => Promise<Result<PaymentCompletion>>;
  /** Called with the answer and the order just completed. */
  handleTicketPrintingComplete: (print: boolean, order: CompletedOrder) => unknown;
  /** Fiscal invoicing's choice of a customer for a full invoice; the registered one by default. */
  invoicing?: PaymentInvoicing | null;
  /**
   * The method already chosen ("Confirmar cobro"); by default the one it handed over, if any.
   * A card or "pagar luego" goes straight to the ticket question.
   */
  startMethod?: PaymentMethod | null;
  /** "Abrir Caja Automáticamente": after a cash sale the drawer opens, and its report joins the sale's toast. */
  opensDrawer?: boolean;
}

const METHODS: { value: PaymentMethod; label: string; icon: typeof EuroIcon }[] = [
  { value: "efectivo", label: "Efectivo", icon: EuroIcon },
  { value: "tarjeta", label: "Tarjeta", icon: CreditCardIcon },
  { value: "pagar_luego", label: "Pagar luego", icon: ClockIcon },
];

/** The radio itself lies over its label (unseen), so a tap anywhere on the method lands on it. */
const TAPPABLE_RADIO = {
  position: "absolute",
  inset: "0",
  width: "100%",
  height: "100%",
  margin: "0",
  opacity: "0",
  clip: "auto",
  "clip-path": "none",
  cursor: "pointer",
  "z-index": "1",
} as const;

export function PaymentModal(props: PaymentModalProps) {
  const log = posLogger("NewOrder");
  const viewport = useViewport();
  const [cash, setCash] = createSignal("");
  const [method, setMethod] = createSignal<PaymentMethod>("efectivo");
  const [asking, setAsking] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  /** Opened for a method that needs nothing typed: only the ticket question shows. */
  const [direct, setDirect] = createSignal(false);

  const total = () => props.newOrder?.total ?? 0;
  const change = () => (method() === "efectivo" ? changeText(cash(), total()) : "0.00");

  // The customer of a full invoice belongs to the order it was chosen for.
  const invoicing = () => (props.invoicing === undefined ? paymentInvoicing() : props.invoicing);
  const invoiced = () => method() !== "pagar_luego" && !!props.newOrder && (invoicing()?.enabled() ?? false);
  const [choice, setChoice] = createSignal<{ orderId: number; customerId: number } | null>(null);
  const customers = () => (invoicing()?.customers() ?? []).filter((c) => c.activo !== false);
  const customer = () => {
    const chosen = choice();
    if (!chosen || chosen.orderId !== props.newOrder?.id) return null;
    return customers().find((c) => c.id === chosen.customerId) ?? null;
  };
  const refusal = () => (invoiced() ? (invoicing()?.refusal(props.newOrder!, customer()) ?? null) : null);
  let customerSelect: HTMLSelectElement | undefined;
  const cashProblem = () => paymentProblem(method(), cash(), total());
  const problem = () => cashProblem() ?? refusal()?.message ?? null;

  // Each opening starts from the method chosen before it, if one was.
  createEffect(
    on(
      () => props.isPaymentModalOpen,
      (open) => {
        if (!open) {
          setDirect(false);
          return;
        }
        // What "Confirmar cobro" handed over is taken either way, so it never reaches a later opening.
        const handed = takeRequestedMethod();
        const start = props.startMethod !== undefined ? props.startMethod : handed;
        if (!start) return;
        setMethod(start);
        // An invoice that needs a customer keeps the whole dialog, where one is chosen.
        if (start !== "efectivo" && !problem()) {
          setDirect(true);
          setAsking(true);
        }
      },
    ),
  );

  function closeDirect() {
    setAsking(false);
    setDirect(false);
    props.setIsPaymentModalOpen(false);
  }

  // The keyboard belongs to the open dialog: its listener lives only while the
  // dialog is open and no answer is pending.
  createEffect(() => {
    if (!props.isPaymentModalOpen || asking() || busy()) return;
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
    if (busy() || problem() || !props.newOrder) return;
    setAsking(true);
    log.info("handleConfirmPayment");
  }

  async function answer(print: boolean) {
    if (busy()) return;
    const order = props.newOrder;
    if (!order) {
      setAsking(false);
      return;
    }
    const chosen = method();
    if (paymentProblem(chosen, cash(), order.total) || refusal()) {
      setAsking(false);
      return;
    }
    const fiscal = invoicing();
    if (chosen !== "pagar_luego" && fiscal?.enabled()) {
      const recorded = fiscal.choose(order.id, customer());
      if (!recorded.ok) {
        setAsking(false);
        notify({ title: "Factura completa no disponible", description: recorded.error.message, variant: "destructive" });
        return;
      }
    }
    const completed = buildCompletedOrder(order, chosen, cash());
    setBusy(true);
    let outcome: Result<PaymentCompletion>;
    try {
      const customerId = chosen !== "pagar_luego" ? customer()?.id : undefined;
      outcome = await props.handleCompleteOrder(completed, customerId === undefined ? {} : { customerId });
    } catch (error) {
      outcome = failure(UNKNOWN_ERROR_CODE, String(error));
    } finally {
      setBusy(false);
    }
    if (!outcome.ok) {
      log.error("Order completion failed", outcome.error);
      setAsking(false);
      // The whole dialog stays for another try, with the method chosen.
      setDirect(false);
      notify(completionFailureNotice(outcome.error));
      return;
    }
    // The sale's one toast; the ticket being printed and the drawer opening add their reports to it.
    const reports = (print ? 1 : 0) + (drawerOpensAfter(chosen, props.opensDrawer === true) ? 1 : 0);
    announceSale(
      saleNotice({
        place: tableLabel(order.tableNumber),
        method: chosen,
        total: completed.total,
        change: completed.change,
        invoiceNumber: outcome.value.stored?.aeat?.invoiceNumber ?? null,
        queued: outcome.value.queued,
        printing: print,
      }),
      reports,
    );
    void props.handleTicketPrintingComplete(print, completed);
    // The next sale starts from an empty amount in cash.
    setAsking(false);
    setDirect(false);
    setCash("");
    setMethod("efectivo");
    setChoice(null);
  }

  return (
    <>
      <Dialog open={props.isPaymentModalOpen && !direct()} onOpenChange={props.setIsPaymentModalOpen}>
        <Dialog.Portal>
          <Dialog.Overlay class="pos-dialog__overlay" />
          <div class="pos-dialog__positioner">
            <Dialog.Content
              class="pos-dialog payment"
              classList={{ "payment--mobile": viewport.isMobile() }}
              data-testid="payment-modal"
            >
              <Dialog.Title class="pos-dialog__title">Completar Pedido</Dialog.Title>
              <RadioGroup
                class="payment__methods"
                aria-label="Método de pago"
                value={method()}
                onChange={(value) => setMethod(value as PaymentMethod)}
              >
                <For each={METHODS}>
                  {(m) => (
                    <RadioGroup.Item value={m.value} class="payment__method">
                      <RadioGroup.ItemInput class="payment__method-input" style={TAPPABLE_RADIO} />
                      <RadioGroup.ItemLabel
                        class="pos-button"
                        classList={{ "pos-button--primary": method() === m.value, "pos-button--outline": method() !== m.value }}
                      >
                        <m.icon size={18} /> {m.label}
                      </RadioGroup.ItemLabel>
                    </RadioGroup.Item>
                  )}
                </For>
              </RadioGroup>
              <div class="payment__content">
                <Show
                  when={method() === "efectivo"}
                  fallback={
                    <dl class="pos-summary payment__plain" data-testid="payment-summary">
                      <div class="pos-summary__row">
                        <dt>Total:</dt>
                        <dd>{formatAmountPlain(total())}</dd>
                      </div>
                      <div class="pos-summary__row">
                        <dt>Cantidad Ingresada:</dt>
                        <dd data-testid="payment-paid">{method() === "tarjeta" ? formatAmountPlain(total()) : "0"}</dd>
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
                      <div class="payment__quick" role="group" aria-label="Importes rápidos" data-testid="quick-cash">
                        <For each={quickCashAmounts(total())}>
                          {(quick) => (
                            <button
                              type="button"
                              class="pos-button pos-button--outline"
                              data-testid="quick-cash-button"
                              onClick={() => setCash(amountText(quick.amount))}
                            >
                              {quick.label === "Importe exacto" ? "Importe exacto" : formatEuro(quick.amount)}
                            </button>
                          )}
                        </For>
                      </div>
                      <Show when={readAmount(cash()) > total()}>
                        <p class="payment__change-line" data-testid="change-line">
                          Cambio {formatEuro(Number(change()))}
                        </p>
                      </Show>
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
                      <Show when={cashProblem()}>
                        <p class="payment__problem" role="alert" data-testid="payment-problem">
                          {cashProblem()}
                        </p>
                      </Show>
                    </dl>
                  </div>
                </Show>
              </div>
              <Show when={invoiced()}>
                <div class="payment__invoice" data-testid="payment-invoice">
                  <label class="payment__label" for="payment-invoice-customer">
                    Factura
                  </label>
                  <select
                    id="payment-invoice-customer"
                    ref={customerSelect}
                    class="payment__invoice-select"
                    data-testid="invoice-customer"
                    value={customer() ? String(customer()!.id) : ""}
                    onChange={(e) => {
                      const id = Number(e.currentTarget.value);
                      setChoice(e.currentTarget.value && props.newOrder ? { orderId: props.newOrder.id, customerId: id } : null);
                    }}
                  >
                    <option value="">Simplificada (sin cliente)</option>
                    <For each={customers()}>{(c) => <option value={String(c.id)}>{customerLabel(c)}</option>}</For>
                  </select>
                  <p class="payment__invoice-kind" data-testid="invoice-kind">
                    {customer()
                      ? `Factura completa (F1) a nombre de ${customer()!.nombreFiscal.trim() || customer()!.cifNif}`
                      : "Factura simplificada (F2)"}
                  </p>
                  <Show when={refusal()}>
                    <div class="payment__problem" role="alert" data-testid="invoice-refusal">
                      <p>{refusal()!.message}</p>
                      <Show when={refusal()!.offersFullInvoice && !customer()}>
                        <Show
                          when={customers().length > 0}
                          fallback={<p>No hay clientes registrados: añada uno en Clientes para emitir la factura completa.</p>}
                        >
                          <button
                            type="button"
                            class="pos-button pos-button--outline"
                            data-testid="offer-full-invoice"
                            onClick={() => {
                              customerSelect?.focus();
                              try {
                                customerSelect?.showPicker?.();
                              } catch {
                                // the list stays focused for the keyboard
                              }
                            }}
                          >
                            Factura completa con cliente
                          </button>
                        </Show>
                      </Show>
                    </div>
                  </Show>
                </div>
              </Show>
              <div class="pos-dialog__footer payment__footer">
                <button type="button" class="pos-button pos-button--outline" onClick={() => props.setIsPaymentModalOpen(false)}>
                  Cancelar
                </button>
                <button
                  type="button"
                  class="pos-button pos-button--primary payment__confirm"
                  data-testid="payment-confirm-button"
                  disabled={busy() || !!problem() || asking()}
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
        open={asking()}
        busy={busy()}
        onDismiss={() => !busy() && (direct() ? closeDirect() : setAsking(false))}
        onAnswer={(print) => void answer(print)}
      />
    </>
  );
}
