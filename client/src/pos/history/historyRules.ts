/**
 * Which orders the history lists and in what order. Pure functions over plain
 * order lists so they can be checked by table and run over a year of orders.
 */
import type { Order } from "../../core/types";

export type HistorySortKey = "date" | "total" | "status";
export type SortDirection = "asc" | "desc";
export type StatusFilter = "all" | "paid" | "unpaid" | "canceled" | "inProgress";

export interface HistorySort {
  key: HistorySortKey;
  direction: SortDirection;
}

export const DEFAULT_SORT: HistorySort = { key: "date", direction: "desc" };

export const STATUS_FILTERS: readonly { value: StatusFilter; label: string }[] = [
  { value: "all", label: "Todos" },
  { value: "paid", label: "Pagado" },
  { value: "unpaid", label: "No pagado" },
  { value: "canceled", label: "Cancelado" },
  { value: "inProgress", label: "En progreso" },
];

type ListedOrder = Pick<Order, "id" | "status" | "itemCount" | "date" | "total">;

/**
 * The history list followed by the open orders, each id once: the first
 * occurrence stays, unless it is still open and a later one is paid or open.
 * A map keeps this linear for a year of orders.
 */
export function mergeOrders<T extends ListedOrder>(history: readonly T[], active: readonly T[]): T[] {
  const kept: T[] = [];
  const position = new Map<number, number>();
  const take = (order: T) => {
    const at = position.get(order.id);
    if (at === undefined) {
      position.set(order.id, kept.length);
      kept.push(order);
      return;
    }
    if (kept[at]!.status === "inProgress" && (order.status === "paid" || order.status === "inProgress")) kept[at] = order;
  };
  for (const order of history) take(order);
  for (const order of active) take(order);
  return kept;
}

function sortValue(order: ListedOrder, key: HistorySortKey): string | number {
  if (key === "total") return order.total;
  if (key === "status") return String(order.status);
  return String(order.date).slice(0, 10);
}

/** Stable sort on the key's raw value; equal values keep their order. */
export function sortOrders<T extends ListedOrder>(orders: readonly T[], sort: HistorySort): T[] {
  const sign = sort.direction === "asc" ? 1 : -1;
  const keyed = orders.map((order, index) => ({ order, index, value: sortValue(order, sort.key) }));
  keyed.sort((a, b) => {
    if (a.value < b.value) return -sign;
    if (a.value > b.value) return sign;
    return a.index - b.index;
  });
  return keyed.map((k) => k.order);
}

/** Merge, filter by status, drop orders without units, sort. */
export function listOrders<T extends ListedOrder>(
  history: readonly T[],
  active: readonly T[],
  filter: StatusFilter,
  sort: HistorySort,
): T[] {
  const merged = mergeOrders(history, active);
  const shown = merged.filter((o) => (filter === "all" || o.status === filter) && o.itemCount > 0);
  return sortOrders(shown, sort);
}

/** A new choice of key sorts ascending; choosing the current ascending key flips it to descending. */
export function nextSort(current: HistorySort, key: HistorySortKey): HistorySort {
  if (current.key === key && current.direction === "asc") return { key, direction: "desc" };
  return { key, direction: "asc" };
}

/** The mobile sort button: date ↔ total. */
export function mobileSortKey(current: HistorySort): HistorySortKey {
  return current.key === "date" ? "total" : "date";
}

export type StatusIcon = "cash" | "card" | "unpaid" | "canceled" | "inProgress" | "none";

export interface StatusLooks {
  desktop: string;
  mobile: string;
  icon: StatusIcon;
  paid: boolean;
}

export function statusLooks(order: Pick<Order, "status" | "paymentMethod">): StatusLooks {
  switch (order.status) {
    case "paid":
      if (order.paymentMethod === "efectivo") return { desktop: "Pagado con Efectivo", mobile: "Pagado - Efectivo", icon: "cash", paid: true };
      return {
        desktop: order.paymentMethod === "tarjeta" ? "Pagado con Tarjeta" : "",
        mobile: "Pagado - Tarjeta",
        icon: "card",
        paid: true,
      };
    case "unpaid":
      return { desktop: "No pagado", mobile: "No pagado", icon: "unpaid", paid: false };
    case "canceled":
      return { desktop: "Cancelado", mobile: "Cancelado", icon: "canceled", paid: false };
    case "inProgress":
      return { desktop: "En progreso", mobile: "En progreso", icon: "inProgress", paid: false };
    default:
      return { desktop: "", mobile: String(order.status), icon: "none", paid: false };
  }
}

/** "Barra" for the bar, otherwise the bare table number. */
export function bareTable(tableNumber: number | null | undefined): string {
  return !tableNumber ? "Barra" : String(tableNumber);
}

/** "Barra" or "Mesa N". */
export function tableLabel(tableNumber: number | null | undefined): string {
  return !tableNumber ? "Barra" : `Mesa ${tableNumber}`;
}
