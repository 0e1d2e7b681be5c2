/**
 * Which orders the history lists and in what order. Pure functions over plain
 * order lists so they can be checked by table and run over a year of orders.
 */
import { orderMoment } from "../../../lib/dates";
import type { Order } from "../../../lib/types";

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

type ListedOrder = Pick<Order, "id" | "status" | "itemCount" | "date" | "total"> & Partial<Pick<Order, "aeat">>;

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
  return dateSortKey(order);
}

/**
 * The day the order is stored under, then the moment it was made when known:
 * within a day the newest comes first (descending), an order without a known
 * time before none of that day's timed ones.
 */
export function dateSortKey(order: Pick<Order, "id" | "date"> & Partial<Pick<Order, "aeat">>): string {
  const day = String(order.date).slice(0, 10);
  const moment = orderMoment(order);
  return moment ? `${day} ${moment.toISOString()}` : day;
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

function compareValues(a: string | number, b: string | number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * The list of `listOrders`, kept between calls. The history mostly grows at
 * its end (older orders read after start-up, a window at a time): when the
 * orders held before are all still in place and the filter and the sort have
 * not changed, only the new ones are sorted, and merged into the sorted list
 * kept (equal values keep the earlier first, as the stable sort does).
 * Anything else — a replaced order, another filter or sort, an open order
 * that repeats one of the history — lists everything again.
 */
export class HistoryLister<T extends ListedOrder> {
  private held: T[] = [];
  /** The held history, each id once (`mergeOrders` without open orders). */
  private merged: T[] = [];
  private position = new Map<number, number>();
  private shape = "";
  /** The merged history filtered and sorted, and each one's sort value. */
  private sorted: T[] = [];
  private values: (string | number)[] = [];

  list(history: readonly T[], active: readonly T[], filter: StatusFilter, sort: HistorySort): T[] {
    const shape = `${filter} ${sort.key} ${sort.direction}`;
    let kept = shape === this.shape && history.length >= this.held.length;
    for (let i = 0; kept && i < this.held.length; i++) kept = history[i] === this.held[i];
    const added: T[] = [];
    if (kept) {
      for (let i = this.held.length; i < history.length; i++) {
        const order = history[i]!;
        if (this.position.has(order.id)) {
          // A repeat may replace a held order: list everything again.
          kept = false;
          break;
        }
        this.position.set(order.id, this.merged.length + added.length);
        added.push(order);
      }
    }
    if (!kept) this.rebuild(history, filter, sort, shape);
    else if (added.length > 0) {
      this.merged.push(...added);
      this.held = history.slice();
      this.mergeIn(this.shown(added, filter), sort);
    }
    if (active.length === 0) return this.sorted;
    if (active.some((o) => this.position.has(o.id))) return listOrders(history, active, filter, sort);
    // Open orders come after the history before sorting: on equal values the history's stay first.
    const open = sortOrders(this.shown(mergeOrders([], active), filter), sort);
    return this.mergeSorted(this.sorted, this.values, open, open.map((o) => sortValue(o, sort.key)), sort).list;
  }

  private shown(orders: readonly T[], filter: StatusFilter): T[] {
    return orders.filter((o) => (filter === "all" || o.status === filter) && o.itemCount > 0);
  }

  private rebuild(history: readonly T[], filter: StatusFilter, sort: HistorySort, shape: string) {
    this.held = history.slice();
    this.merged = mergeOrders(history, []);
    this.position = new Map(this.merged.map((o, i) => [o.id, i] as const));
    this.shape = shape;
    this.sorted = sortOrders(this.shown(this.merged, filter), sort);
    this.values = this.sorted.map((o) => sortValue(o, sort.key));
  }

  private mergeIn(orders: T[], sort: HistorySort) {
    if (orders.length === 0) return;
    const added = sortOrders(orders, sort);
    const both = this.mergeSorted(this.sorted, this.values, added, added.map((o) => sortValue(o, sort.key)), sort);
    this.sorted = both.list;
    this.values = both.values;
  }

  /** Two sorted lists as one; on equal values the first list's come first. */
  private mergeSorted(a: T[], av: (string | number)[], b: T[], bv: (string | number)[], sort: HistorySort) {
    const sign = sort.direction === "asc" ? 1 : -1;
    const list: T[] = [];
    const values: (string | number)[] = [];
    let i = 0;
    let j = 0;
    while (i < a.length || j < b.length) {
      if (j >= b.length || (i < a.length && sign * compareValues(av[i]!, bv[j]!) <= 0)) {
        list.push(a[i]!);
        values.push(av[i++]!);
      } else {
        list.push(b[j]!);
        values.push(bv[j++]!);
      }
    }
    return { list, values };
  }
}
