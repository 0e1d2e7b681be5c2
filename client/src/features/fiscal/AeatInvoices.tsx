/**
 * "Facturas AEAT": what waits to reach the AEAT, every paid order with its
 * invoice state, counters, filter, search, sorting, and a details dialog to
 * verify, correct ("Subsanar") or, without a server, retry or emit.
 */
import { ArrowUpDown, Ban, FileText, Loader2, RefreshCw, Search, WifiOff } from "lucide-solid";
import { createMemo, createSignal, For, onMount, Show } from "solid-js";
import { hasRole } from "../../lib/staff/roles";
import { can, sessionRole } from "../../lib/staff/staffSession";
import { notify } from "../../ui/toast";
import { withAuthorization } from "../../lib/staff/tillAuthorization";
import { getAppStore } from "../../lib/store/appStore";
import { Button, Card, Modal } from "../../ui/ui";
import type { Customer, Order } from "../../lib/types";
import { customerLabel } from "../../lib/fiscal/invoiceChoice";
import { canCancel } from "./cancelInvoice";
import { cancellationRefusal, cancellationText } from "./cancellationState";
import { connectionFailureText } from "./bridgeFailure";
import { useViewport } from "../../lib/viewport";
import { getAEATClient } from "./AEATClient";
import { AEAT_HOSTS, effectiveEnvironment } from "../../lib/fiscal/aeatConfig";
import { SimulationMark } from "./FiscalSettings";
import { correctable, requestCorrection } from "./invoiceCorrection";
import { OutboxPanel } from "./OutboxPanel";
import { getFiscalFlow } from "./fiscalFlow";
import { invoiceCustomerOf, invoiceDisplayState, invoiceTypeOf } from "./invoiceBuilder";
import {
  filterRows,
  INITIAL_SORT,
  invoiceCounters,
  invoiceRows,
  nextSort,
  rowDate,
  searchRows,
  sortRows,
  VERIFY_PATH,
  type InvoiceFilter,
  type InvoiceRow,
  type InvoiceSortKey,
} from "./invoiceList";
import { InvoiceStatusBadge } from "./InvoiceStatusBadge";
import { ChoiceSelect } from "../../ui/ChoiceSelect";
import { formatEuro } from "../../lib/money";

const FILTERS = [
  { value: "all", label: "Todos" },
  { value: "accepted", label: "Aceptadas" },
  { value: "pending", label: "Pendientes" },
  { value: "rejected", label: "Rechazadas" },
  { value: "not_invoiced", label: "Sin facturar" },
];

export function verifyUrl(environment: "test" | "production", csv: string): string {
  return `https://${AEAT_HOSTS[environment].web}${VERIFY_PATH}?csv=${encodeURIComponent(csv)}`;
}

/**
 * Where "Verificar en AEAT" goes: the order's own QR address (the store made
 * it for the AEAT site the bridge serves), else AEAT's CSV check.
 */
export function verificationUrl(aeat: Order["aeat"], environment: "test" | "production"): string | null {
  if (typeof aeat?.qrUrl === "string" && aeat.qrUrl) return aeat.qrUrl;
  return aeat?.csv ? verifyUrl(environment, aeat.csv) : null;
}

export default function AeatInvoices() {
  const store = getAppStore();
  const client = getAEATClient();
  const flow = getFiscalFlow();
  const viewport = useViewport();
  const narrow = () => viewport.width() < 640;
  const [filter, setFilter] = createSignal<InvoiceFilter>("all");
  const [search, setSearch] = createSignal("");
  const [sort, setSort] = createSignal(INITIAL_SORT);
  const [detailsId, setDetailsId] = createSignal<number | null>(null);
  const [emitting, setEmitting] = createSignal(false);
  const [cancelling, setCancelling] = createSignal(false);

  onMount(() => {
    if (client.isEnabled()) void client.testConnection().then(() => flow.checkPendingInvoices());
  });

  const rows = createMemo(() => invoiceRows(store.state.orderHistory));
  const counters = createMemo(() => invoiceCounters(rows()));
  const shown = createMemo(() => sortRows(searchRows(filterRows(rows(), filter()), search()), sort()));
  const details = createMemo(() => rows().find((r) => r.order.id === detailsId()) ?? null);
  const chooseSort = (key: InvoiceSortKey) => setSort(nextSort(sort(), key));
  const arrow = (key: InvoiceSortKey) => (sort().key === key ? (sort().direction === "asc" ? " ↑" : " ↓") : "");

  async function emit(order: Order) {
    setEmitting(true);
    try {
      await flow.emitter.emitInvoice(order);
    } finally {
      setEmitting(false);
      setDetailsId(null);
    }
  }

  /** A cancellation is an encargado's: a camarero's goes once an encargado authorizes it. */
  async function cancel(order: Order) {
    setCancelling(true);
    try {
      const number = order.aeat?.numSerieFactura || order.aeat?.invoiceNumber || String(order.id);
      await withAuthorization("cancelInvoice", `Anular la factura ${number}`, (authorization) => flow.cancelInvoice(order, authorization));
    } finally {
      setCancelling(false);
    }
  }

  const emptyText = () => {
    if (search().trim()) return narrow() ? `Sin resultados para "${search()}"` : `No se encontraron facturas que coincidan con "${search()}"`;
    if (narrow()) return "Las facturas aparecerán aquí cuando se emitan";
    return filter() === "all" ? "Las facturas aparecerán aquí cuando se emitan desde los pedidos" : "No hay facturas con el filtro seleccionado";
  };

  return (
    <Show
      when={client.isEnabled()}
      fallback={
        <Card class="max-md:mx-4" data-testid="section-aeatInvoices">
          <div class="flex flex-col items-center gap-3 py-8 text-center">
            <FileText size={40} class="text-muted-foreground" />
            <h2 class="text-xl font-semibold">Facturación AEAT no habilitada</h2>
            <p class="text-sm text-muted-foreground">Para gestionar facturas AEAT, primero debe habilitar la integración en Ajustes.</p>
            <Button disabled>Ir a Ajustes</Button>
          </div>
        </Card>
      }
    >
      <div class="space-y-4 max-md:px-4" data-testid="section-aeatInvoices">
        <header class="flex flex-wrap items-center gap-3">
          <h2 class="text-2xl font-bold">Facturas AEAT</h2>
          <SimulationMark settings={client.settings.settings()} />
          <Show when={!client.isConnected()}>
            <span class="inline-flex items-center gap-1 rounded-full border border-destructive px-2 py-0.5 text-xs text-destructive" data-testid="aeat-offline">
              <WifiOff size={12} /> Sin conexión
            </span>
          </Show>
        </header>
        {/* Why, once a check has answered: the bridge not running, or running without a way to AEAT. */}
        <Show when={!client.isConnected() && !client.isLoading() && client.connectionStatus().lastCheck}>
          <p class="text-sm text-destructive" role="status" data-testid="aeat-offline-reason">
            {connectionFailureText(client.connectionStatus())}
          </p>
        </Show>

        <OutboxPanel />

        <div class={`grid gap-3 ${narrow() ? "grid-cols-2" : "grid-cols-5"}`} data-testid="invoice-counters">
          {(
            [
              ["Total pedidos", counters().total, "total"],
              ["Aceptadas", counters().accepted, "accepted"],
              ["Pendientes", counters().pending, "pending"],
              ["Rechazadas", counters().rejected, "rejected"],
              ["Sin facturar", counters().notInvoiced, "not_invoiced"],
            ] as const
          )
            .slice(0, narrow() ? 2 : 5)
            .map(([label, , key]) => (
              <Card>
                <p class="text-sm text-muted-foreground">{label}</p>
                <p class="text-2xl font-bold" data-testid={`counter-${key}`}>
                  {
                    {
                      total: counters().total,
                      accepted: counters().accepted,
                      pending: counters().pending,
                      rejected: counters().rejected,
                      not_invoiced: counters().notInvoiced,
                    }[key]
                  }
                </p>
              </Card>
            ))}
        </div>

        <div class={`flex gap-3 ${narrow() ? "flex-col" : "items-end"}`}>
          <div class="relative flex-1">
            <Search size={16} class="absolute left-3 top-3 text-muted-foreground" />
            <input
              class="h-10 w-full rounded-[var(--radius)] border border-input bg-background pl-9 pr-3 text-sm"
              placeholder="Buscar por n.º de factura o CSV..."
              value={search()}
              onInput={(e) => setSearch(e.currentTarget.value)}
              data-testid="invoice-search"
            />
          </div>
          <ChoiceSelect class="w-56" placeholder="Filtrar por estado" choices={FILTERS} value={filter()} onChange={(v) => setFilter(v as InvoiceFilter)} testId="invoice-filter" />
          <Show when={!narrow()}>
            <Button variant="outline" onClick={() => chooseSort("date")} data-testid="sort-date">
              <ArrowUpDown size={16} /> Fecha
            </Button>
          </Show>
        </div>

        <Show
          when={shown().length > 0}
          fallback={
            <Card>
              <div class="py-8 text-center" data-testid="invoice-empty">
                <p class="font-semibold">Sin facturas</p>
                <p class="text-sm text-muted-foreground">{emptyText()}</p>
              </div>
            </Card>
          }
        >
          <Show
            when={!narrow()}
            fallback={
              <div class="space-y-2">
                <For each={shown()}>
                  {(row) => (
                    <button type="button" class="w-full rounded-[var(--radius)] border border-border bg-card p-3 text-left" onClick={() => setDetailsId(row.order.id)} data-testid="invoice-card">
                      <div class="flex items-center justify-between">
                        <span class="font-semibold">{row.invoiceNumber ?? `Pedido #${row.order.id}`}</span>
                        <InvoiceStatusBadge aeat={row.order.aeat} compact />
                      </div>
                      <p class="text-xs text-muted-foreground">{rowDate(row)}</p>
                      <p class="text-sm">Total: {formatEuro(row.order.total)}</p>
                      <Show when={row.csv}>
                        <p class="text-xs">CSV: {row.csv}</p>
                      </Show>
                    </button>
                  )}
                </For>
              </div>
            }
          >
            <div class="overflow-x-auto rounded-[var(--radius)] border border-border bg-card">
              <table class="w-full text-sm" data-testid="invoice-table">
                <thead>
                  <tr class="border-b border-border text-left">
                    <th class="p-3">N.º factura</th>
                    <th class="cursor-pointer p-3" onClick={() => chooseSort("date")}>Fecha{arrow("date")}</th>
                    <th class="p-3">Pedido</th>
                    <th class="cursor-pointer p-3" onClick={() => chooseSort("total")}>Total{arrow("total")}</th>
                    <th class="p-3">Estado</th>
                    <th class="p-3">CSV</th>
                    <th class="p-3">Acciones</th>
                  </tr>
                </thead>
                <tbody>
                  <For each={shown()}>
                    {(row) => (
                      <tr class="border-b border-border last:border-0" data-testid="invoice-row" data-order-id={row.order.id} data-number={row.invoiceNumber ?? ""}>
                        <td class="p-3 font-mono">{row.invoiceNumber ?? "-"}</td>
                        <td class="p-3">{rowDate(row)}</td>
                        <td class="p-3">#{row.order.id}</td>
                        <td class="p-3">{formatEuro(row.order.total)}</td>
                        <td class="p-3">
                          <InvoiceStatusBadge aeat={row.order.aeat} />
                        </td>
                        <td class="p-3 font-mono" data-testid="invoice-csv">{row.csv ?? "-"}</td>
                        <td class="p-3">
                          <div class="flex gap-2">
                            <Button size="sm" variant="outline" onClick={() => setDetailsId(row.order.id)}>
                              Detalles
                            </Button>
                            <CorrectButton order={row.order} testId="row-correct" size="sm" />
                          </div>
                        </td>
                      </tr>
                    )}
                  </For>
                </tbody>
              </table>
            </div>
          </Show>
        </Show>

        <Show when={details()}>
          {(row) => (
            <InvoiceDetails
              row={row()}
              emitting={emitting()}
              cancelling={cancelling()}
              connected={client.isConnected()}
              onClose={() => setDetailsId(null)}
              onEmit={emit}
              onCancel={cancel}
            />
          )}
        </Show>
      </div>
    </Show>
  );
}

/**
 * "Subsanar" for an encargado on a rejected invoice or one accepted with
 * errors, when the store registers the sales (with a server).
 */
export function CorrectButton(props: { order: Order; testId: string; size?: "sm" }) {
  const client = getAEATClient();
  const [busy, setBusy] = createSignal(false);
  const shown = () => client.settings.source().kind !== "local" && correctable(props.order.aeat) && hasRole(sessionRole(), "encargado");
  async function correct() {
    setBusy(true);
    try {
      notify({ ...(await requestCorrection(props.order, client.settings.source())), duration: 5000 });
    } finally {
      setBusy(false);
    }
  }
  return (
    <Show when={shown()}>
      <Button size={props.size} disabled={busy()} onClick={() => void correct()} data-testid={props.testId}>
        <Show when={busy()} fallback={<RefreshCw size={16} />}>
          <Loader2 size={16} class="animate-spin" />
        </Show>
        Subsanar
      </Button>
    </Show>
  );
}

/** The order with `customer` (or none) as the recipient of its invoice. */
function withCustomer(order: Order, customer: Customer | null): Order {
  const aeat = { ...(order.aeat ?? { invoiceSent: false }) };
  delete aeat.customer;
  delete aeat.tipoFactura;
  if (customer) {
    aeat.customer = {
      id: customer.id,
      cifNif: customer.cifNif,
      nombreFiscal: customer.nombreFiscal,
      direccion: customer.direccion ?? "",
      codigoPostal: customer.codigoPostal ?? "",
      poblacion: customer.poblacion ?? "",
    };
    aeat.tipoFactura = "F1";
  }
  return { ...order, aeat };
}

function InvoiceDetails(props: {
  row: InvoiceRow;
  emitting: boolean;
  cancelling: boolean;
  connected: boolean;
  onClose: () => void;
  onEmit: (order: Order) => void;
  onCancel: (order: Order) => void;
}) {
  const client = getAEATClient();
  const store = getAppStore();
  const flow = getFiscalFlow();
  const aeat = () => props.row.order.aeat;
  const state = () => invoiceDisplayState(aeat());
  // With a server the store registers every sale itself; the page only emits without one.
  const pageDriven = () => client.settings.source().kind === "local";
  const verification = () => verificationUrl(aeat(), effectiveEnvironment(client.settings.settings()));
  const canEmit = () => pageDriven() && (state() === "rejected" || state() === "error" || props.row.status === "rejected" || props.row.status === "error" || aeat()?.invoiceSent === false || !aeat());
  // The recipient may change until the record reaches AEAT (or after AEAT refused it).
  const canChooseCustomer = () => canEmit() && (aeat()?.invoiceSent !== true || state() === "rejected");
  const customers = () => (store.state.customers ?? []).filter((c) => c.activo !== false || c.id === invoiceCustomerOf(props.row.order)?.id);
  const [customerId, setCustomerId] = createSignal<number | null>(invoiceCustomerOf(props.row.order)?.id ?? null);
  const chosenCustomer = () => customers().find((c) => c.id === customerId()) ?? null;
  const orderToEmit = () => {
    if (!canChooseCustomer()) return props.row.order;
    const kept = invoiceCustomerOf(props.row.order);
    // A customer kept on the order but no longer in the register still goes as chosen.
    if (customerId() !== null && !chosenCustomer() && kept?.id === customerId()) return props.row.order;
    return withCustomer(props.row.order, chosenCustomer());
  };
  const refusal = () => (canEmit() ? flow.refusalFor(orderToEmit(), invoiceCustomerOf(orderToEmit())) : null);
  const customer = () => invoiceCustomerOf(props.row.order);
  const [confirmCancel, setConfirmCancel] = createSignal(false);
  const table = () => (props.row.order.tableNumber ? `Mesa ${props.row.order.tableNumber}` : "Barra");
  return (
    <Modal open onOpenChange={(open) => !open && props.onClose()} title="Detalles de Factura" description={props.row.invoiceNumber ?? `Pedido #${props.row.order.id}`} class="max-w-lg">
      <div class="space-y-3 text-sm" data-testid="invoice-details">
        <div class="grid grid-cols-2 gap-3">
          <div>
            <p class="text-muted-foreground">Estado</p>
            <InvoiceStatusBadge aeat={aeat()} />
            {/* One state: a refused cancellation adds only AEAT's reason; the registration's own word is the badge's. */}
            <Show when={cancellationRefusal(aeat())}>
              <p class="mt-1 text-xs text-destructive" data-testid="details-cancel-error">
                {cancellationText(aeat())}
              </p>
            </Show>
          </div>
          <div>
            <p class="text-muted-foreground">Total</p>
            <p class="font-semibold">{formatEuro(props.row.order.total)}</p>
          </div>
          <div>
            <p class="text-muted-foreground">N.º factura</p>
            <p class="font-mono" data-testid="details-number">{props.row.invoiceNumber ?? "Sin facturar"}</p>
          </div>
          <div>
            <p class="text-muted-foreground">CSV</p>
            <p class="font-mono" data-testid="details-csv">{props.row.csv ?? "-"}</p>
          </div>
          <div>
            <p class="text-muted-foreground">Fecha de envío</p>
            <p>{rowDate(props.row)}</p>
          </div>
          <div>
            <p class="text-muted-foreground">Pedido</p>
            <p>#{props.row.order.id} - {table()}</p>
          </div>
          <Show when={props.row.invoiceNumber}>
            <div>
              <p class="text-muted-foreground">Tipo</p>
              <p data-testid="details-type">{invoiceTypeOf(props.row.order) === "F1" ? "F1 - Factura completa" : "F2 - Factura simplificada"}</p>
            </div>
          </Show>
        </div>
        <Show when={aeat()?.taxBreakdown?.length}>
          <div>
            <p class="font-semibold">Desglose IVA</p>
            <For each={aeat()!.taxBreakdown!}>
              {(entry) => (
                <div class="flex justify-between">
                  <span>Base ({entry.rate} %): {formatEuro(entry.baseAmount)}</span>
                  <span>IVA: {formatEuro(entry.taxAmount)}</span>
                </div>
              )}
            </For>
          </div>
        </Show>
        <Show when={customer() && !canChooseCustomer()}>
          <div data-testid="details-customer">
            <p class="font-semibold">Cliente (factura completa)</p>
            <p>{customer()!.nombreFiscal}</p>
            <p class="font-mono">NIF: {customer()!.cifNif}</p>
          </div>
        </Show>
        <Show when={canChooseCustomer()}>
          <div class="space-y-1">
            <label class="font-semibold" for="details-invoice-customer">
              Factura
            </label>
            <select
              id="details-invoice-customer"
              class="h-10 w-full rounded-[var(--radius)] border border-input bg-background px-3 text-sm"
              data-testid="details-customer-select"
              value={customerId() === null ? "" : String(customerId())}
              onChange={(e) => setCustomerId(e.currentTarget.value ? Number(e.currentTarget.value) : null)}
            >
              <option value="">Simplificada (sin cliente)</option>
              <For each={customers()}>{(c) => <option value={String(c.id)}>{customerLabel(c)}</option>}</For>
            </select>
          </div>
        </Show>
        <Show when={refusal()}>
          <div class="rounded border border-destructive p-2 text-destructive" role="alert" data-testid="details-refusal">
            {refusal()!.message}
          </div>
        </Show>
        <Show when={aeat()?.invoiceError}>
          <div class="rounded border border-destructive p-2 text-destructive" data-testid="details-error">
            <p class="font-semibold">Error</p>
            <p>{aeat()!.invoiceError}</p>
          </div>
        </Show>
        <div class="flex flex-wrap justify-end gap-2 pt-2">
          <Show when={verification()}>
            <a
              class="inline-flex h-10 items-center justify-center gap-2 rounded-[var(--radius)] border border-input px-4 font-medium"
              href={verification()!}
              target="_blank"
              rel="noopener noreferrer"
              data-testid="details-verify"
            >
              Verificar en AEAT
            </a>
          </Show>
          <CorrectButton order={props.row.order} testId="details-correct" />
          <Show when={canCancel(aeat()) && !confirmCancel()}>
            <Button
              variant="destructive"
              disabled={props.cancelling || !props.connected}
              onClick={() => setConfirmCancel(true)}
              title={can("cancelInvoice") ? undefined : "Necesita la autorización de un encargado"}
              data-testid="details-cancel"
            >
              <Ban size={16} /> Anular factura
            </Button>
          </Show>
          <Show when={canEmit()}>
            <Button disabled={props.emitting || !props.connected || !!refusal()} onClick={() => props.onEmit(orderToEmit())} data-testid="details-emit">
              <Show when={props.emitting} fallback={<RefreshCw size={16} />}>
                <Loader2 size={16} class="animate-spin" />
              </Show>
              {aeat()?.invoiceSent === true ? "Reintentar" : "Emitir Factura"}
            </Button>
          </Show>
        </div>
        <Show when={confirmCancel() && canCancel(aeat())}>
          <div class="space-y-3 rounded border border-destructive p-3" role="alertdialog" aria-labelledby="cancel-invoice-title" data-testid="cancel-confirm">
            <p id="cancel-invoice-title" class="font-semibold">
              ¿Anular la factura {props.row.invoiceNumber}?
            </p>
            <p>La anulación se registra en AEAT y no se puede deshacer. El pedido conserva todos sus datos.</p>
            <div class="flex justify-end gap-2">
              <Button variant="outline" disabled={props.cancelling} onClick={() => setConfirmCancel(false)}>
                No, mantener
              </Button>
              <Button
                variant="destructive"
                disabled={props.cancelling || !props.connected}
                onClick={() => {
                  props.onCancel(props.row.order);
                  setConfirmCancel(false);
                }}
                data-testid="cancel-confirm-button"
              >
                <Show when={props.cancelling} fallback={<Ban size={16} />}>
                  <Loader2 size={16} class="animate-spin" />
                </Show>
                Sí, anular factura
              </Button>
            </div>
          </div>
        </Show>
      </div>
    </Modal>
  );
}
