/**
 * "Historial": every order of the terminal, finished and open, filtered and
 * sorted, in a virtualised list that holds a year of orders. Details with the
 * ticket preview, settling an order left for later, reprinting a ticket and
 * going back to an open order.
 */
import { Dialog } from "@kobalte/core/dialog";
import { Tooltip } from "@kobalte/core/tooltip";
import { createVirtualizer } from "@tanstack/solid-virtual";
import ArrowUpDownIcon from "lucide-solid/icons/arrow-up-down";
import BanIcon from "lucide-solid/icons/ban";
import CircleCheckIcon from "lucide-solid/icons/circle-check";
import HandCoinsIcon from "lucide-solid/icons/hand-coins";
import LoaderIcon from "lucide-solid/icons/loader-circle";
import { createMemo, createRenderEffect, createSignal, For, Index, Match, Show, Switch } from "solid-js";
import { render } from "solid-js/web";
import { unwrap } from "solid-js/store";
import { formatDate, formatOrderDate, formatTime, orderMoment } from "../../../lib/dates";
import { formatEuro } from "../../../lib/money";
import { orderStatusLabel, paymentMethodLabel } from "../../../lib/orderLabels";
import { can } from "../../../lib/staff/staffSession";
import { withAuthorization } from "../../../lib/staff/tillAuthorization";
import { getAppStore } from "../../../lib/store/appStore";
import type { Order } from "../../../lib/types";
import { useViewport } from "../../../lib/viewport";
import { measured } from "../measure";
import { CreditCardIcon, ReceiptIcon, PrinterIcon } from "../icons";
import { posLogger } from "../log";
import { notify } from "../notify";
import { success, type Result } from "../../../lib/result";
import { PaymentModal, type CompletedOrder, type PaymentCompletion } from "../payment/PaymentModal";
import { TicketQuestionDialog } from "../payment/TicketQuestionDialog";
import { formatPlainTicket } from "../printing/plainTicket";
import { printAfterPayment } from "../printing/printAfterPayment";
import type { ThermalPrinterOptions } from "../../../lib/printerOptions";
import { historyFiscalClient, invoiceButtonState } from "./fiscalHook";
import {
  bareTable,
  DEFAULT_SORT,
  HistoryLister,
  mobileSortKey,
  nextSort,
  STATUS_FILTERS,
  statusLooks,
  type HistorySort,
  type HistorySortKey,
  type StatusFilter,
  type StatusIcon,
} from "./historyRules";
import { searchOrders } from "./historySearch";
import { auditReprint, reprintTicket } from "./reprint";
import { settlePendingOrder } from "./settlement";
import "../pos.css";
import "./history.css";

function StatusIconsView(props: { icon: StatusIcon }) {
  return (
    <Switch>
      <Match when={props.icon === "cash"}>
        <HandCoinsIcon size={16} class="history-icon--paid" />
        <CircleCheckIcon size={16} class="history-icon--paid" />
      </Match>
      <Match when={props.icon === "card"}>
        <CreditCardIcon size={16} class="history-icon--paid" />
        <CircleCheckIcon size={16} class="history-icon--paid" />
      </Match>
      <Match when={props.icon === "unpaid"}>
        <BanIcon size={16} class="history-icon--unpaid" />
      </Match>
      <Match when={props.icon === "canceled"}>
        <BanIcon size={16} class="history-icon--muted" />
      </Match>
      <Match when={props.icon === "inProgress"}>
        <LoaderIcon size={16} class="history-icon--spin" />
      </Match>
    </Switch>
  );
}

const ICON_KINDS: readonly StatusIcon[] = ["cash", "card", "unpaid", "canceled", "inProgress"];
let iconSet: HTMLSpanElement | null = null;

/**
 * Every kind's icons, drawn once. Each row holds a copy of all of them and
 * shows its kind's through an attribute: a scrolled row changes order every
 * frame, and this way nothing is created or removed while scrolling.
 */
function statusIconSet(): HTMLSpanElement {
  if (!iconSet) {
    iconSet = document.createElement("span");
    iconSet.className = "history-status-icons";
    for (const kind of ICON_KINDS) {
      const holder = document.createElement("span");
      const dispose = render(() => <StatusIconsView icon={kind} />, holder);
      const group = document.createElement("span");
      group.dataset.kind = kind;
      group.append(...[...holder.childNodes].map((n) => n.cloneNode(true)));
      dispose();
      iconSet.append(group);
    }
  }
  return iconSet.cloneNode(true) as HTMLSpanElement;
}

function StatusIcons(props: { icon: StatusIcon }) {
  const holder = statusIconSet();
  createRenderEffect(() => (holder.dataset.icon = props.icon));
  return holder;
}

export default function OrderHistory(props: { setActiveSection?: (section: "newOrder") => void; openAbout?: boolean }) {
  const store = getAppStore();
  const { state } = store;
  const viewport = useViewport();
  const log = posLogger("OrderHistory");
  const fiscal = () => historyFiscalClient();

  const [sort, setSort] = createSignal<HistorySort>(DEFAULT_SORT);
  const [filter, setFilter] = createSignal<StatusFilter>("all");
  const [query, setQuery] = createSignal("");
  const [detailsOpen, setDetailsOpen] = createSignal(false);
  const [paymentOpen, setPaymentOpen] = createSignal(false);
  const [shownId, setShownId] = createSignal<number | null>(null);
  const [reprintQuestionOpen, setReprintQuestionOpen] = createSignal(false);
  const [settling, setSettling] = createSignal(false);

  const lister = new HistoryLister<Order>();
  const orders = createMemo(() => {
    // Tracks a replaced or lengthened list; the pass itself reads the plain objects.
    void state.orderHistory.length;
    void state.activeOrders.length;
    const history = unwrap(state.orderHistory) as Order[];
    const active = state.activeOrders.map((o) => unwrap(o)) as Order[];
    const listed = measured("tpv:history-list", () => lister.list(history, active, filter(), sort()));
    return searchOrders(listed, query());
  });

  /** The order in the details dialog, as the store holds it now (a settlement or an invoice shows at once). */
  const selected = createMemo(() => {
    const id = shownId();
    if (id === null) return null;
    return state.orderHistory.find((o) => o.id === id) ?? state.activeOrders.find((o) => o.id === id) ?? null;
  });
  const mobile = () => viewport.isMobile();

  let scrollBox: HTMLDivElement | undefined;
  const virtualizer = createVirtualizer({
    get count() {
      return orders().length;
    },
    getScrollElement: () => scrollBox ?? null,
    estimateSize: () => (mobile() ? 130 : 52),
    overscan: 4,
    getItemKey: (index: number) => orders()[index]?.id ?? index,
  });

  function chooseSort(key: HistorySortKey) {
    setSort(nextSort(sort(), key));
    scrollBox?.scrollTo({ top: 0 });
  }

  function openDetails(order: Order) {
    setShownId(order.id);
    setDetailsOpen(true);
  }

  // ---- settling an order left for later --------------------------------------

  /** Answers the outcome to the payment dialog: a refusal keeps it open with the reason. */
  async function completeSettlement(completed: CompletedOrder): Promise<Result<PaymentCompletion>> {
    setSettling(true);
    const result = await settlePendingOrder(store, completed);
    setSettling(false);
    if (!result.ok) {
      log.error("Settling order failed", { orderId: completed.id, code: result.error.code, message: result.error.message });
      return result;
    }
    // A sale of the browser's own store is registered by the page; with a server, by the store's sender.
    fiscal().afterSettlement?.(result.value);
    // The payment dialog raises the sale's one toast (with the invoice number the store gave it);
    // a settlement answers the settled order, which is never marked as waiting for the server.
    return success({ queued: false, stored: result.value });
  }

  async function afterSettlementAnswer(print: boolean, completed: CompletedOrder) {
    setPaymentOpen(false);
    setDetailsOpen(false);
    // Without a ticket the sale's toast already says so; a printed one adds its report to that toast.
    if (!print) return;
    log.info("Printing ticket for order", completed.id);
    const stored = state.orderHistory.find((o) => o.id === completed.id) ?? completed;
    await printAfterPayment(stored, state.thermalPrinterOptions as ThermalPrinterOptions | null, notify);
  }

  // ---- reprint ---------------------------------------------------------------

  function askReprint() {
    const order = selected();
    if (!order) return;
    log.info("Printing ticket for order", order.id);
    setReprintQuestionOpen(true);
  }

  /** A reprint is an encargado's: a camarero's goes once an encargado authorizes it. */
  function answerReprint(print: boolean) {
    setReprintQuestionOpen(false);
    const order = selected();
    if (!print || !order) return;
    void withAuthorization("reprintTicket", `Reimprimir el ticket del pedido #${order.id}`, async (authorization) => {
      const printed = await reprintTicket(order, state.thermalPrinterOptions as ThermalPrinterOptions | null, notify, authorization);
      if (printed) auditReprint(store.getAuditContext(), order);
      return printed;
    });
  }

  // ---- continuing an open order ----------------------------------------------

  function continueOrder(order: Order) {
    notify({
      title: "Resumiendo comanda",
      description: `Continuando pedido de la ${order.tableNumber ? `mesa ${order.tableNumber}` : "Barra"}`,
    });
    store.setSelectedOrderId(order.id);
    props.setActiveSection?.("newOrder");
    setDetailsOpen(false);
  }

  async function emitInvoice() {
    const shown = selected();
    if (!shown) return;
    // The shown order is the history's copy: it carries the latest fiscal record (a retry keeps its number).
    await fiscal().emitInvoice(shown as Order);
  }

  const sortArrow = (key: HistorySortKey) => (
    <Show when={sort().key === key}>
      <ArrowUpDownIcon size={14} />
    </Show>
  );

  return (
    <div class="history" classList={{ "history--mobile": mobile() }} data-testid="order-history">
      <header class="history__header">
        <div class="history__title-row">
          <h2 class="history__title">Historial de Cuentas</h2>
          <Show when={mobile()}>
            <button
              type="button"
              class="pos-button pos-button--outline history__sort-button"
              data-testid="mobile-sort"
              onClick={() => chooseSort(mobileSortKey(sort()))}
            >
              {sort().key === "date" ? "Por fecha" : "Por total"}
            </button>
          </Show>
        </div>
        <input
          type="search"
          class="history__search"
          aria-label="Buscar en el historial"
          placeholder="Mesa, importe, n.º de factura o producto"
          data-testid="history-search"
          value={query()}
          onInput={(e) => {
            setQuery(e.currentTarget.value);
            scrollBox?.scrollTo({ top: 0 });
          }}
        />
        <select
          class="history__filter"
          aria-label="Filtrar por estado"
          data-testid="status-filter"
          value={filter()}
          onChange={(e) => {
            setFilter(e.currentTarget.value as StatusFilter);
            scrollBox?.scrollTo({ top: 0 });
          }}
        >
          <For each={STATUS_FILTERS}>{(f) => <option value={f.value}>{f.label}</option>}</For>
        </select>
      </header>

      <Show
        when={!mobile()}
        fallback={
          <div class="history__cards" ref={scrollBox} data-testid="history-scroll">
            <Show when={orders().length > 0} fallback={<p class="history__empty">No hay pedidos que mostrar</p>}>
              <div style={{ height: `${virtualizer.getTotalSize()}px`, position: "relative" }}>
                <Index each={virtualizer.getVirtualItems()}>
                  {(item) => {
                    const order = () => orders()[item().index]!;
                    const looks = () => statusLooks(order());
                    return (
                      <Show when={orders()[item().index]}>
                        <div
                          class="history-card"
                          role="button"
                          tabIndex={0}
                          data-testid="history-row"
                          data-order-id={order().id}
                          style={{ transform: `translateY(${item().start}px)` }}
                          onClick={() => openDetails(order())}
                        >
                          <div class="history-card__head">
                            <strong>Pedido #{order().id}</strong>
                            <span class="history-card__icons">
                              <StatusIcons icon={looks().icon} />
                            </span>
                          </div>
                          <div class="history-card__meta">
                            <span>{formatOrderDate(order())}</span>
                            <span>{order().tableNumber ? `Mesa ${order().tableNumber}` : "Barra"}</span>
                          </div>
                          <dl class="history-card__facts">
                            <div>
                              <dt>Total:</dt>
                              <dd>{formatEuro(order().total)}</dd>
                            </div>
                            <div>
                              <dt>Artículos:</dt>
                              <dd>{order().itemCount}</dd>
                            </div>
                            <div>
                              <dt>Estado:</dt>
                              <dd>{looks().mobile}</dd>
                            </div>
                          </dl>
                        </div>
                      </Show>
                    );
                  }}
                </Index>
              </div>
            </Show>
          </div>
        }
      >
        <div class="history-table" role="table" aria-label="Historial de Cuentas">
          <div class="history-table__row history-table__row--head" role="row">
            <button type="button" role="columnheader" class="history-table__sort" data-testid="sort-date" onClick={() => chooseSort("date")}>
              Fecha {sortArrow("date")}
            </button>
            <span role="columnheader">Hora</span>
            <span role="columnheader">Total</span>
            <span role="columnheader">Elementos</span>
            <span role="columnheader">Mesa</span>
            <button type="button" role="columnheader" class="history-table__sort" data-testid="sort-status" onClick={() => chooseSort("status")}>
              Estado {sortArrow("status")}
            </button>
            <span role="columnheader">Acciones</span>
          </div>
          <div class="history-table__body" ref={scrollBox} data-testid="history-scroll">
            <div style={{ height: `${virtualizer.getTotalSize()}px`, position: "relative" }} role="rowgroup">
              <Index each={virtualizer.getVirtualItems()}>
                {(item) => {
                  const order = () => orders()[item().index]!;
                  const looks = () => statusLooks(order());
                  return (
                    <Show when={orders()[item().index]}>
                      <div
                        class="history-table__row"
                        role="row"
                        data-testid="history-row"
                        data-order-id={order().id}
                        style={{ transform: `translateY(${item().start}px)` }}
                      >
                        <span role="cell">{formatDate(orderMoment(order()) ?? order().date)}</span>
                        <span role="cell" data-testid="row-time">
                          {formatTime(orderMoment(order())) || "—"}
                        </span>
                        <span role="cell">{formatEuro(order().total)}</span>
                        <span role="cell">{order().itemCount}</span>
                        <span role="cell">{bareTable(order().tableNumber)}</span>
                        <span role="cell" class="history-table__status" data-testid="row-status">
                          <StatusIcons icon={looks().icon} />
                          {looks().desktop}
                        </span>
                        <span role="cell">
                          <button type="button" class="pos-button pos-button--outline history-table__details" onClick={() => openDetails(order())}>
                            Detalles
                          </button>
                        </span>
                      </div>
                    </Show>
                  );
                }}
              </Index>
            </div>
          </div>
        </div>
      </Show>

      <Dialog open={detailsOpen()} onOpenChange={setDetailsOpen}>
        <Dialog.Portal>
          <Dialog.Overlay class="pos-dialog__overlay" />
          <div class="pos-dialog__positioner">
            <Dialog.Content class="pos-dialog history-details" classList={{ "history-details--mobile": mobile() }} data-testid="order-details">
              <Dialog.Title class="pos-dialog__title">Detalles del pedido</Dialog.Title>
              <Show when={selected()}>
                {(order) => (
                  <div class="history-details__body">
                    <div class="history-details__main">
                      <dl class="history-details__fields">
                        <div>
                          <dt>Fecha</dt>
                          <dd>{formatOrderDate(order())}</dd>
                        </div>
                        <div>
                          <dt>Total</dt>
                          <dd>{formatEuro(order().total)}</dd>
                        </div>
                        <div>
                          <dt>Estado</dt>
                          <dd data-testid="details-status">{orderStatusLabel(order().status)}</dd>
                        </div>
                        <div>
                          <dt>Mesa</dt>
                          <dd>{bareTable(order().tableNumber)}</dd>
                        </div>
                        <Show when={!mobile()}>
                          <div>
                            <dt>Método de pago</dt>
                            <dd data-testid="details-method">{paymentMethodLabel(order().paymentMethod)}</dd>
                          </div>
                        </Show>
                        <Show when={fiscal().isEnabled() && order().status === "paid"}>
                          <div>
                            <dt>Factura AEAT</dt>
                            <dd>
                              {(() => {
                                const Badge = fiscal().StatusBadge;
                                return <Badge aeat={order().aeat} />;
                              })()}
                            </dd>
                          </div>
                        </Show>
                      </dl>
                      <h4 class="history-details__subtitle">Elementos</h4>
                      <Show
                        when={!mobile()}
                        fallback={
                          <div class="history-details__lines">
                            <For each={order().items}>
                              {(line) => (
                                <div class="history-line-card">
                                  <span class="history-line-card__name">{line.name}</span>
                                  <span>{`${line.quantity}x ${formatEuro(line.price)}`}</span>
                                  <strong>{formatEuro(line.price * line.quantity)}</strong>
                                </div>
                              )}
                            </For>
                          </div>
                        }
                      >
                        <table class="history-details__table">
                          <thead>
                            <tr>
                              <th>Producto</th>
                              <th>Cantidad</th>
                              <th>Precio</th>
                              <th>Subtotal</th>
                            </tr>
                          </thead>
                          <tbody>
                            <For each={order().items}>
                              {(line) => (
                                <tr>
                                  <td>{line.name}</td>
                                  <td>{line.quantity}</td>
                                  <td>{formatEuro(line.price)}</td>
                                  <td>{formatEuro(line.price * line.quantity)}</td>
                                </tr>
                              )}
                            </For>
                          </tbody>
                        </table>
                      </Show>
                      <div class="history-details__buttons">
                        <button
                          type="button"
                          class="pos-button pos-button--outline"
                          onClick={askReprint}
                          title={can("reprintTicket") ? undefined : "Necesita la autorización de un encargado"}
                          data-testid="details-reprint"
                        >
                          <PrinterIcon size={16} /> Imprimir Ticket
                        </button>
                        <Show when={order().status === "paid" && fiscal().isEnabled() && fiscal().pageRegistration()}>
                          {(() => {
                            const look = () => invoiceButtonState(order(), fiscal().isEmitting(), fiscal().isConnected());
                            return (
                              <Tooltip>
                                <Tooltip.Trigger
                                  as="button"
                                  type="button"
                                  class="pos-button"
                                  classList={{ "pos-button--primary": !look().accepted, "history-invoice--accepted": look().accepted }}
                                  disabled={look().disabled}
                                  onClick={() => void emitInvoice()}
                                >
                                  <Show when={fiscal().isEmitting()} fallback={<ReceiptIcon size={16} />}>
                                    <LoaderIcon size={16} class="history-icon--spin" />
                                  </Show>
                                  {look().label}
                                </Tooltip.Trigger>
                                <Tooltip.Portal>
                                  <Tooltip.Content class="history-tooltip">{look().tooltip}</Tooltip.Content>
                                </Tooltip.Portal>
                              </Tooltip>
                            );
                          })()}
                        </Show>
                        <Show when={order().status === "unpaid"}>
                          <button type="button" class="pos-button pos-button--primary" disabled={settling()} onClick={() => setPaymentOpen(true)}>
                            Confirmar Pago
                          </button>
                        </Show>
                        <Show when={order().status === "inProgress"}>
                          <button type="button" class="pos-button pos-button--primary" onClick={() => continueOrder(order())}>
                            {mobile() ? `Continuar Mesa ${order().tableNumber ?? 0}` : `Continuar cuenta de la mesa ${order().tableNumber ?? 0}`}
                          </button>
                        </Show>
                      </div>
                    </div>
                    <Show when={!mobile()}>
                      <aside class="history-details__preview">
                        <h4 class="history-details__subtitle">Vista previa del ticket</h4>
                        <pre data-testid="ticket-preview">{formatPlainTicket(order(), { preview: true })}</pre>
                      </aside>
                    </Show>
                  </div>
                )}
              </Show>
            </Dialog.Content>
          </div>
        </Dialog.Portal>
      </Dialog>

      <TicketQuestionDialog open={reprintQuestionOpen()} onDismiss={() => setReprintQuestionOpen(false)} onAnswer={answerReprint} />

      <Show when={paymentOpen()}>
        <PaymentModal
          isPaymentModalOpen={paymentOpen()}
          setIsPaymentModalOpen={setPaymentOpen}
          newOrder={selected()}
          handleCompleteOrder={completeSettlement}
          handleTicketPrintingComplete={afterSettlementAnswer}
        />
      </Show>
    </div>
  );
}
