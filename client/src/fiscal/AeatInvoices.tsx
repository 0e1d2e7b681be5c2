/**
 * "Facturas AEAT": every paid order with its invoice state, counters, filter,
 * search, sorting, and a details dialog to verify, retry or emit.
 */
import { ArrowUpDown, FileText, Loader2, RefreshCw, Search, WifiOff } from "lucide-solid";
import { createMemo, createSignal, For, onMount, Show } from "solid-js";
import { getAppStore } from "../core/store/appStore";
import { Button, Card, Modal } from "../core/shell/ui";
import type { Order } from "../core/types";
import { useViewport } from "../core/viewport";
import { getAEATClient } from "./AEATClient";
import { AEAT_HOSTS, environmentOf } from "./aeatConfig";
import { getFiscalFlow } from "./fiscalFlow";
import { invoiceDisplayState } from "./invoiceBuilder";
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
import { ValueSelect } from "./ValueSelect";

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

  const emptyText = () => {
    if (search().trim()) return narrow() ? `Sin resultados para "${search()}"` : `No se encontraron facturas que coincidan con "${search()}"`;
    if (narrow()) return "Las facturas apareceran aqui cuando se emitan";
    return filter() === "all" ? "Las facturas apareceran aqui cuando se emitan desde los pedidos" : "No hay facturas con el filtro seleccionado";
  };

  return (
    <Show
      when={client.isEnabled()}
      fallback={
        <Card class="max-md:mx-4" data-testid="section-aeatInvoices">
          <div class="flex flex-col items-center gap-3 py-8 text-center">
            <FileText size={40} class="text-muted-foreground" />
            <h2 class="text-xl font-semibold">Facturacion AEAT no habilitada</h2>
            <p class="text-sm text-muted-foreground">Para gestionar facturas AEAT, primero debe habilitar la integracion en Ajustes.</p>
            <Button disabled>Ir a Ajustes</Button>
          </div>
        </Card>
      }
    >
      <div class="space-y-4 max-md:px-4" data-testid="section-aeatInvoices">
        <header class="flex items-center gap-3">
          <h2 class="text-2xl font-bold">Facturas AEAT</h2>
          <Show when={!client.isConnected()}>
            <span class="inline-flex items-center gap-1 rounded-full border border-destructive px-2 py-0.5 text-xs text-destructive" data-testid="aeat-offline">
              <WifiOff size={12} /> Sin conexion
            </span>
          </Show>
        </header>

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
              placeholder="Buscar por n factura o CSV..."
              value={search()}
              onInput={(e) => setSearch(e.currentTarget.value)}
              data-testid="invoice-search"
            />
          </div>
          <ValueSelect class="w-56" placeholder="Filtrar por estado" choices={FILTERS} value={filter()} onChange={(v) => setFilter(v as InvoiceFilter)} testId="invoice-filter" />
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
                      <p class="text-sm">Total: {row.order.total.toFixed(2)}€</p>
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
                    <th class="p-3">N Factura</th>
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
                        <td class="p-3">{row.order.total.toFixed(2)}€</td>
                        <td class="p-3">
                          <InvoiceStatusBadge aeat={row.order.aeat} />
                        </td>
                        <td class="p-3 font-mono" data-testid="invoice-csv">{row.csv ?? "-"}</td>
                        <td class="p-3">
                          <Button size="sm" variant="outline" onClick={() => setDetailsId(row.order.id)}>
                            Detalles
                          </Button>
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
          {(row) => <InvoiceDetails row={row()} emitting={emitting()} connected={client.isConnected()} onClose={() => setDetailsId(null)} onEmit={emit} />}
        </Show>
      </div>
    </Show>
  );
}

function InvoiceDetails(props: { row: InvoiceRow; emitting: boolean; connected: boolean; onClose: () => void; onEmit: (order: Order) => void }) {
  const client = getAEATClient();
  const aeat = () => props.row.order.aeat;
  const state = () => invoiceDisplayState(aeat());
  const canEmit = () => state() === "rejected" || state() === "error" || props.row.status === "rejected" || props.row.status === "error" || aeat()?.invoiceSent === false || !aeat();
  const table = () => (props.row.order.tableNumber ? `Mesa ${props.row.order.tableNumber}` : "Barra");
  return (
    <Modal open onOpenChange={(open) => !open && props.onClose()} title="Detalles de Factura" description={props.row.invoiceNumber ?? `Pedido #${props.row.order.id}`} class="max-w-lg">
      <div class="space-y-3 text-sm" data-testid="invoice-details">
        <div class="grid grid-cols-2 gap-3">
          <div>
            <p class="text-muted-foreground">Estado</p>
            <InvoiceStatusBadge aeat={aeat()} />
          </div>
          <div>
            <p class="text-muted-foreground">Total</p>
            <p class="font-semibold">{props.row.order.total.toFixed(2)}€</p>
          </div>
          <div>
            <p class="text-muted-foreground">N Factura</p>
            <p class="font-mono" data-testid="details-number">{props.row.invoiceNumber ?? "Sin facturar"}</p>
          </div>
          <div>
            <p class="text-muted-foreground">CSV</p>
            <p class="font-mono" data-testid="details-csv">{props.row.csv ?? "-"}</p>
          </div>
          <div>
            <p class="text-muted-foreground">Fecha envio</p>
            <p>{rowDate(props.row)}</p>
          </div>
          <div>
            <p class="text-muted-foreground">Pedido</p>
            <p>#{props.row.order.id} - {table()}</p>
          </div>
        </div>
        <Show when={aeat()?.taxBreakdown?.length}>
          <div>
            <p class="font-semibold">Desglose IVA</p>
            <For each={aeat()!.taxBreakdown!}>
              {(entry) => (
                <div class="flex justify-between">
                  <span>Base ({entry.rate}%): {entry.baseAmount.toFixed(2)}€</span>
                  <span>IVA: {entry.taxAmount.toFixed(2)}€</span>
                </div>
              )}
            </For>
          </div>
        </Show>
        <Show when={aeat()?.invoiceError}>
          <div class="rounded border border-destructive p-2 text-destructive" data-testid="details-error">
            <p class="font-semibold">Error</p>
            <p>{aeat()!.invoiceError}</p>
          </div>
        </Show>
        <div class="flex flex-wrap justify-end gap-2 pt-2">
          <Show when={props.row.csv}>
            <Button variant="outline" onClick={() => window.open(verifyUrl(environmentOf(client.config()), props.row.csv!), "_blank", "noopener")}>
              Verificar en AEAT
            </Button>
          </Show>
          <Show when={canEmit()}>
            <Button disabled={props.emitting || !props.connected} onClick={() => props.onEmit(props.row.order)} data-testid="details-emit">
              <Show when={props.emitting} fallback={<RefreshCw size={16} />}>
                <Loader2 size={16} class="animate-spin" />
              </Show>
              {aeat()?.invoiceSent === true ? "Reintentar" : "Emitir Factura"}
            </Button>
          </Show>
        </div>
      </div>
    </Modal>
  );
}
