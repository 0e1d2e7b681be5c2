/**
 * Today's figures for "Inicio": what the bar sold since midnight, local time
 * (the terminal's clock, as the bar reads its day), in whole cents. A sale
 * belongs to the day it was made (its invoice's issue time, else the moment
 * it was opened); a cancelled sale and an open order are no sales.
 */
import { orderMoment, toDate } from "../../../lib/dates";
import type { Order } from "../../../lib/types";
import { isCancelledSale, toCents } from "./dashboardStats";

export type TodayOrder = Pick<Order, "id" | "date" | "total" | "status" | "paymentMethod" | "items"> & Partial<Pick<Order, "aeat">>;

export interface MethodFigures {
  cents: number;
  tickets: number;
}

export interface TodayFigures {
  salesCents: number;
  tickets: number;
  /** Sales over tickets, rounded to the cent; 0 without tickets. */
  averageCents: number;
  cash: MethodFigures;
  card: MethodFigures;
  /** Left to pay later ("Pagar luego"): sold, not yet collected. */
  later: MethodFigures;
}

export interface LocalDay {
  start: number;
  end: number;
}

/** The local calendar day holding `now`: from its midnight to the next (a 23 or 25 hour day when the clocks change). */
export function localDayOf(now: number): LocalDay {
  const start = new Date(now);
  start.setHours(0, 0, 0, 0);
  const next = new Date(start);
  next.setDate(next.getDate() + 1);
  return { start: start.getTime(), end: next.getTime() };
}

type Method = "cash" | "card" | "later";

function methodOf(order: TodayOrder): Method | null {
  if (order.status === "unpaid") return "later";
  if (order.status !== "paid") return null;
  if (order.paymentMethod === "efectivo") return "cash";
  if (order.paymentMethod === "tarjeta") return "card";
  return order.paymentMethod === "pagar_luego" ? "later" : null;
}

/** The stored UTC days that can hold a moment of the local day (a local day spans at most three). */
function candidateDays(day: LocalDay): Set<string> {
  const utc = (t: number) => new Date(t).toISOString().slice(0, 10);
  return new Set([utc(day.start), utc(day.start + 12 * 3600 * 1000), utc(day.end - 1)]);
}

/** When the sale was made; an order stored with a bare day counts at that local day's midnight. */
function saleTime(order: TodayOrder): number | null {
  const moment = orderMoment(order) ?? toDate(order.date);
  return moment ? moment.getTime() : null;
}

export function todayFigures(history: readonly TodayOrder[], day: LocalDay): TodayFigures {
  const figures: TodayFigures = {
    salesCents: 0,
    tickets: 0,
    averageCents: 0,
    cash: { cents: 0, tickets: 0 },
    card: { cents: 0, tickets: 0 },
    later: { cents: 0, tickets: 0 },
  };
  const days = candidateDays(day);
  // The same order may be listed twice (an open copy and its finished one): each id counts once.
  const seen = new Set<number>();
  for (const order of history) {
    // Cheap text test first: a year of orders is mostly other days. A sale left for later
    // keeps the day it was opened; settled today, its invoice's issue time is today.
    const issuedAt = order.aeat?.issuedAt;
    if (!days.has(String(order.date).slice(0, 10)) && !(typeof issuedAt === "string" && days.has(issuedAt.slice(0, 10)))) continue;
    const method = methodOf(order);
    if (!method || isCancelledSale(order) || order.items.length === 0 || seen.has(order.id)) continue;
    const time = saleTime(order);
    if (time === null || time < day.start || time >= day.end) continue;
    seen.add(order.id);
    const cents = toCents(order.total);
    figures.salesCents += cents;
    figures.tickets += 1;
    figures[method].cents += cents;
    figures[method].tickets += 1;
  }
  figures.averageCents = figures.tickets === 0 ? 0 : Math.round(figures.salesCents / figures.tickets);
  return figures;
}
