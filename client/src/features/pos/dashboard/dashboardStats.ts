/**
 * The dashboard's figures over the last thirty days. One pass over the orders
 * of the period; groupings use maps, whose insertion order keeps the
 * first-met order for ties. Money is summed in whole cents.
 */
import type { Order } from "../../../lib/types";

export const PERIOD_MS = 720 * 3600 * 1000;

export interface Period {
  start: number;
  end: number;
}

export interface Entry {
  name: string;
  value: number;
}

export interface DashboardStats {
  totalSales: number;
  totalOrders: number;
  averageOrderValue: number;
  bestSellerProduct: { name: string; timesOrdered: number };
  /** One entry per day, oldest day first. */
  salesTrend: Entry[];
  salesByCategory: Entry[];
  ordersByLocation: Entry[];
  top5Products: { name: string; timesOrdered: number }[];
  /** The first five orders of the period, in history order. */
  recentOrders: Order[];
}

type StatOrder = Pick<Order, "id" | "date" | "total" | "tableNumber" | "items"> & Partial<Pick<Order, "status" | "aeat">>;

/** Euros as whole cents: sums of cents never drift the way sums of euros do. */
export const toCents = (euros: number): number => (Number.isFinite(euros) ? Math.round(euros * 100) : 0);

/**
 * A sale that no longer counts: the order was cancelled, or its invoice was
 * annulled at AEAT (the store keeps "accepted" and records the annulment
 * beside it).
 */
export function isCancelledSale(order: Partial<Pick<Order, "status" | "aeat">>): boolean {
  const status = String(order.status ?? "").toLowerCase();
  if (status === "canceled" || status === "cancelled") return true;
  const aeat = order.aeat;
  if (!aeat) return false;
  if (aeat.invoiceStatus === "cancelled") return true;
  const annulment = aeat.anulacion as { estado?: unknown } | undefined;
  return annulment?.estado === "accepted";
}

export function periodEndingAt(now: number): Period {
  return { start: now - PERIOD_MS, end: now };
}

/** A year-month-day text reads as midnight UTC of that day; anything else as the date parser reads it. */
export function orderTime(date: string): number {
  return Date.parse(date);
}

/** The orders of the history whose date lies in the period, ends included, in history order; cancelled sales are left out. */
export function ordersInPeriod<T extends StatOrder>(history: readonly T[], period: Period): T[] {
  const found: T[] = [];
  // Dates repeat a lot (a day's orders share one); parse each text once.
  const parsed = new Map<string, number>();
  for (const order of history) {
    let time = parsed.get(order.date);
    if (time === undefined) {
      time = orderTime(order.date);
      parsed.set(order.date, time);
    }
    if (time >= period.start && time <= period.end && !isCancelledSale(order)) found.push(order);
  }
  return found;
}

function tableLocation(tableNumber: number | null | undefined): string {
  return !tableNumber ? "Barra" : `Mesa ${tableNumber}`;
}

/** Largest first; ties keep the order the names were first met (stable sort over insertion order). */
function ranked(counts: Map<string, number>): Entry[] {
  return [...counts].map(([name, value]) => ({ name, value })).sort((a, b) => b.value - a.value);
}

function utcDay(date: string): string {
  const time = orderTime(date);
  if (Number.isNaN(time)) return String(date).slice(0, 10);
  return new Date(time).toISOString().slice(0, 10);
}

/** Cents back to euros for the screen (exact to the cent). */
const euros = (cents: number) => cents / 100;

function rankedEuros(cents: Map<string, number>): Entry[] {
  return ranked(cents).map((e) => ({ name: e.name, value: euros(e.value) }));
}

export function computeStats<T extends StatOrder>(orders: readonly T[]): DashboardStats {
  // A day's orders share one date text: each text is turned into its day once.
  const dayOf = new Map<string, string>();
  let totalCents = 0;
  let withLines = 0;
  const products = new Map<string, number>();
  const days = new Map<string, number>();
  const categories = new Map<string, number>();
  const locations = new Map<string, number>();
  for (const order of orders) {
    const orderCents = toCents(order.total);
    totalCents += orderCents;
    if (order.items.length > 0) withLines++;
    let day = dayOf.get(order.date);
    if (day === undefined) {
      day = utcDay(order.date);
      dayOf.set(order.date, day);
    }
    days.set(day, (days.get(day) ?? 0) + orderCents);
    const location = tableLocation(order.tableNumber);
    locations.set(location, (locations.get(location) ?? 0) + 1);
    for (const line of order.items) {
      products.set(line.name, (products.get(line.name) ?? 0) + line.quantity);
      // Categories weigh by what they sold in euros, not by how many lines they had.
      const category = String(line.category ?? "");
      categories.set(category, (categories.get(category) ?? 0) + toCents(line.price) * line.quantity);
    }
  }
  const ranking = ranked(products).map((e) => ({ name: e.name, timesOrdered: e.value }));
  return {
    totalSales: euros(totalCents),
    totalOrders: withLines,
    averageOrderValue: orders.length === 0 ? 0 : euros(Math.round(totalCents / orders.length)),
    bestSellerProduct: ranking[0] ?? { name: "Sin productos", timesOrdered: 0 },
    salesTrend: [...days]
      .map(([name, value]) => ({ name, value: euros(value) }))
      .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0)),
    salesByCategory: rankedEuros(categories),
    ordersByLocation: ranked(locations),
    top5Products: ranking.slice(0, 5),
    recentOrders: orders.slice(0, 5) as unknown as Order[],
  };
}

/**
 * The figures of one period over a history that changes, recomputed only
 * when the orders of the period change. The history mostly grows at its end
 * with older orders read after start-up: when the orders held before are all
 * still there, in place, only the new ones are looked at, and when none of
 * them falls in the period the previous figures (the same object) are kept.
 */
export function periodStatsOver<T extends StatOrder>(period: Period): (history: readonly T[]) => DashboardStats {
  let held: T[] = [];
  let inPeriod: T[] = [];
  let last: DashboardStats | null = null;
  return (history) => {
    let kept = last !== null && history.length >= held.length;
    for (let i = 0; kept && i < held.length; i++) kept = history[i] === held[i];
    if (kept && history.length === held.length) return last!;
    if (kept) {
      const added = ordersInPeriod(history.slice(held.length), period);
      held = history.slice();
      if (added.length === 0) return last!;
      inPeriod = inPeriod.concat(added);
    } else {
      held = history.slice();
      inPeriod = ordersInPeriod(history, period);
    }
    last = computeStats(inPeriod);
    return last;
  };
}
