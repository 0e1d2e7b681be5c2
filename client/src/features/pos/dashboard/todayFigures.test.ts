import { describe, expect, it } from "vitest";
import type { Order, OrderItem } from "../../../lib/types";
import { localDayOf, todayFigures, type TodayOrder } from "./todayFigures";

// Local times, whatever the machine's zone: the day runs from local midnight.
const at = (hours: number, minutes = 0, day = 15) => new Date(2026, 5, day, hours, minutes);
const TODAY = localDayOf(at(12).getTime());

let nextId = 1;
/** A sale issued at a local moment (the invoice's issue time decides its day). */
function sale(moment: Date, total: number, method: string, status = "paid", extra: Partial<Order> = {}): TodayOrder {
  const items: OrderItem[] = [{ id: 1, name: "Caña", price: total, quantity: 1, category: "Cervezas" }];
  return {
    id: nextId++,
    date: moment.toISOString().slice(0, 10),
    total,
    status,
    paymentMethod: method,
    items,
    aeat: status === "paid" ? { invoiceNumber: `VLM2026-${nextId}`, issuedAt: moment.toISOString() } : undefined,
    ...extra,
  };
}

/** A sale left to pay later has no invoice yet: its id is the moment it was opened. */
function later(moment: Date, total: number): TodayOrder {
  return { ...sale(moment, total, "pagar_luego", "unpaid"), id: moment.getTime() };
}

describe("today's figures", () => {
  const history: TodayOrder[] = [
    sale(at(9, 5), 2.35, "efectivo"),
    sale(at(10, 30), 12.5, "tarjeta"),
    sale(at(11), 0.1, "efectivo"),
    sale(at(11, 1), 0.2, "efectivo"),
    later(at(13), 8.6),
    sale(at(14), 20, "tarjeta", "canceled"),
    sale(at(15), 30, "tarjeta", "paid", { aeat: { invoiceStatus: "accepted", anulacion: { estado: "accepted" }, issuedAt: at(15).toISOString() } }),
    sale(at(23, 59), 1.1, "tarjeta"),
    sale(at(0, 0), 3, "efectivo"),
    // The day before and the day after, one minute from midnight.
    sale(at(23, 59, 14), 100, "efectivo"),
    sale(at(0, 1, 16), 200, "tarjeta"),
    // An order still open is no sale.
    { ...sale(at(12), 50, "", "inProgress") },
  ];

  it("counts the day's sales in cents, split by method, leaving cancelled ones and other days out", () => {
    const f = todayFigures(history, TODAY);
    expect(f.cash).toEqual({ cents: 235 + 10 + 20 + 300, tickets: 4 });
    expect(f.card).toEqual({ cents: 1250 + 110, tickets: 2 });
    expect(f.later).toEqual({ cents: 860, tickets: 1 });
    expect(f.salesCents).toBe(565 + 1360 + 860);
    expect(f.tickets).toBe(7);
    expect(f.averageCents).toBe(Math.round(2785 / 7));
  });

  it.each([
    { name: "an empty day", orders: [], sales: 0, tickets: 0, average: 0 },
    { name: "one sale counted once when listed twice", orders: [history[0]!, history[0]!], sales: 235, tickets: 1, average: 235 },
    { name: "ten sales of 0,10 € make exactly 1 €", orders: Array.from({ length: 10 }, (_, i) => sale(at(10, i), 0.1, "efectivo")), sales: 100, tickets: 10, average: 10 },
    { name: "a sale without lines is no ticket", orders: [{ ...sale(at(10), 5, "efectivo"), items: [] }], sales: 0, tickets: 0, average: 0 },
  ])("$name", ({ orders, sales, tickets, average }) => {
    const f = todayFigures(orders, TODAY);
    expect([f.salesCents, f.tickets, f.averageCents]).toEqual([sales, tickets, average]);
  });

  it("a sale stored with a bare day belongs to that local day", () => {
    const bare = { ...sale(at(10), 4, "efectivo"), aeat: undefined, date: `2026-06-15` };
    expect(todayFigures([bare], TODAY).tickets).toBe(1);
    expect(todayFigures([{ ...bare, date: "2026-06-14" }], TODAY).tickets).toBe(0);
  });

  it("a sale left for later yesterday and settled today counts today, in the method it was paid", () => {
    const settled = { ...sale(at(10), 6.5, "tarjeta"), date: at(21, 0, 14).toISOString().slice(0, 10), id: at(21, 0, 14).getTime() };
    const f = todayFigures([settled], TODAY);
    expect([f.card, f.later]).toEqual([{ cents: 650, tickets: 1 }, { cents: 0, tickets: 0 }]);
    // Still waiting to be paid, it belongs to the day it was opened.
    expect(todayFigures([later(at(21, 0, 14), 6.5)], TODAY).tickets).toBe(0);
  });

  it("the local day runs from midnight to midnight", () => {
    expect(TODAY.start).toBe(at(0).getTime());
    expect(TODAY.end).toBe(at(0, 0, 16).getTime());
  });
});
