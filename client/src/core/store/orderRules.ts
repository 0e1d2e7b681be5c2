/** Pure rules of the order engine, kept apart from the reactive store. */
import type { Order, OrderItem } from "../types";

/** Prefix of every ticket path; the client writes no file there. */
export const TICKETS_FOLDER = "tickets/";

/** Today's UTC calendar date, YYYY-MM-DD. */
export function utcDate(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

export function newOrderId(now: number = Date.now(), random: () => number = Math.random): number {
  return now + Math.floor(random() * 1000);
}

export function createNewOrder(tableNumber: number | null, now: Date = new Date(), random: () => number = Math.random): Order {
  return {
    id: newOrderId(now.getTime(), random),
    tableNumber,
    status: "inProgress",
    ticketPath: "",
    paymentMethod: "efectivo",
    items: [],
    total: 0,
    date: utcDate(now),
    itemCount: 0,
    totalPaid: 0,
    change: 0,
  };
}

/** Sum of price × quantity, deliberately unrounded. */
export function linesTotal(items: readonly OrderItem[]): number {
  return items.reduce((sum, line) => sum + line.price * line.quantity, 0);
}

export function linesUnits(items: readonly OrderItem[]): number {
  return items.reduce((sum, line) => sum + line.quantity, 0);
}

export function ticketPathFor(orderId: number, now: Date = new Date()): string {
  return `${TICKETS_FOLDER}ticket-${orderId}_${utcDate(now)}.pdf`;
}

/** A deep, proxy-free copy: what is written must not change while the write is in flight. */
export function snapshot<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}
