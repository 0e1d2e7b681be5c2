import { describe, expect, it } from "vitest";
import type { Order, OrderItem } from "../../../lib/types";
import { computeStats, ordersInPeriod, periodEndingAt, periodStatsOver } from "./dashboardStats";

let nextId = 1;
function order(date: string, lines: Partial<OrderItem>[], tableNumber = 1, status = "paid"): Order {
  const items = lines.map((l, i) => ({ id: i + 1, name: "P", price: 1, quantity: 1, category: "C", ...l }));
  return {
    id: nextId++,
    date,
    tableNumber,
    status,
    items,
    total: items.reduce((s, l) => s + l.price * l.quantity, 0),
    itemCount: items.reduce((s, l) => s + l.quantity, 0),
    paymentMethod: "efectivo",
    totalPaid: 0,
    change: 0,
  };
}

// 15 June 2026, 10:00 UTC.
const NOW = Date.UTC(2026, 5, 15, 10);
const period = periodEndingAt(NOW);

describe("orders of the period", () => {
  it.each([
    ["today", "2026-06-15", true],
    ["29 days ago", "2026-05-17", true],
    ["exactly 30 days ago (midnight before the start)", "2026-05-16", false],
    ["tomorrow", "2026-06-16", false],
    ["a full timestamp inside", "2026-06-01T12:00:00.000Z", true],
  ])("%s", (_name, date, inside) => {
    expect(ordersInPeriod([order(date, [{}])], period).length).toBe(inside ? 1 : 0);
  });
});

describe("figures", () => {
  it.each([
    { name: "empty history", orders: [], sales: 0, count: 0, average: 0, best: "Sin productos" },
    {
      name: "two orders of 10 € and one without lines",
      orders: [order("2026-06-10", [{ price: 10 }]), order("2026-06-11", [{ price: 5, quantity: 2 }]), order("2026-06-11", [])],
      sales: 20,
      count: 2,
      average: 6.67, // rounded to the cent
      best: "P",
    },
    {
      name: "an unpaid order counts like a paid one",
      orders: [order("2026-06-10", [{ price: 4 }], 2, "unpaid"), order("2026-06-10", [{ price: 6 }])],
      sales: 10,
      count: 2,
      average: 5,
      best: "P",
    },
  ])("$name", ({ orders, sales, count, average, best }) => {
    const s = computeStats(orders);
    expect(s.totalSales).toBeCloseTo(sales, 10);
    expect(s.totalOrders).toBe(count);
    expect(s.averageOrderValue).toBeCloseTo(average, 10);
    expect(s.bestSellerProduct.name).toBe(best);
  });

  it("units rank products while categories rank by euros sold", () => {
    const s = computeStats([
      order("2026-06-10", [{ id: 1, name: "Caña", quantity: 3, price: 2.5, category: "Cervezas" }]),
      order("2026-06-10", [{ id: 2, name: "Café", quantity: 1, price: 1.2, category: "Cafes" }]),
      order("2026-06-11", [{ id: 2, name: "Café", quantity: 1, price: 1.2, category: "Cafes" }]),
      order("2026-06-11", [{ id: 3, name: "Ración", quantity: 1, price: 12.9, category: "Raciones" }]),
    ]);
    expect(s.bestSellerProduct).toEqual({ name: "Caña", timesOrdered: 3 });
    expect(s.top5Products.slice(0, 2)).toEqual([
      { name: "Caña", timesOrdered: 3 },
      { name: "Café", timesOrdered: 2 },
    ]);
    // The one ración outsells three cañas; two coffees (more lines than the ración) come last.
    expect(s.salesByCategory).toEqual([
      { name: "Raciones", value: 12.9 },
      { name: "Cervezas", value: 7.5 },
      { name: "Cafes", value: 2.4 },
    ]);
  });

  it("sums in whole cents: ten sales of 0,10 € make exactly 1 €", () => {
    const s = computeStats(Array.from({ length: 10 }, () => order("2026-06-10", [{ price: 0.1 }])));
    expect(s.totalSales).toBe(1);
    expect(s.salesTrend).toEqual([{ name: "2026-06-10", value: 1 }]);
    expect(s.averageOrderValue).toBe(0.1);
  });

  it.each([
    ["a cancelled order", { status: "canceled" }],
    ["an invoice annulled at AEAT", { aeat: { invoiceStatus: "accepted", anulacion: { estado: "accepted" } } }],
    ["an invoice stored as cancelled", { aeat: { invoiceStatus: "cancelled" } }],
  ])("%s leaves the period's sales", (_name, change) => {
    const kept = order("2026-06-10", [{ price: 4 }]);
    const cancelled = { ...order("2026-06-10", [{ price: 6 }]), ...change } as Order;
    const s = computeStats(ordersInPeriod([kept, cancelled], period));
    expect(s.totalSales).toBe(4);
    expect(s.totalOrders).toBe(1);
  });

  it.each([
    { name: "ties keep first-met order", names: ["B", "A", "C"], expected: ["B", "A", "C"] },
    { name: "larger counts first", names: ["B", "A", "A", "C", "C", "C"], expected: ["C", "A", "B"] },
  ])("ranking: $name", ({ names, expected }) => {
    const s = computeStats(names.map((n) => order("2026-06-10", [{ name: n }])));
    expect(s.top5Products.map((e) => e.name)).toEqual(expected);
  });

  it("the trend runs in date order even when the history is newest first", () => {
    const s = computeStats([order("2026-05-03", [{ price: 3 }]), order("2026-05-03", [{ price: 1 }]), order("2026-05-01", [{ price: 2 }])]);
    expect(s.salesTrend).toEqual([
      { name: "2026-05-01", value: 2 },
      { name: "2026-05-03", value: 4 },
    ]);
  });

  it("locations: Barra for table 0, counts of orders, first five recent orders in history order", () => {
    const orders = [0, 3, 3, 0, 5, 3].map((t) => order("2026-06-10", [{}], t));
    const s = computeStats(orders);
    expect(s.ordersByLocation).toEqual([
      { name: "Mesa 3", value: 3 },
      { name: "Barra", value: 2 },
      { name: "Mesa 5", value: 1 },
    ]);
    expect(s.recentOrders.map((o) => o.id)).toEqual(orders.slice(0, 5).map((o) => o.id));
  });

  it("six products give five in the top list", () => {
    const s = computeStats(["a", "b", "c", "d", "e", "f"].map((n) => order("2026-06-10", [{ name: n }])));
    expect(s.top5Products).toHaveLength(5);
  });
});

describe("figures kept while the history changes", () => {
  const recent = [order("2026-06-14", [{ name: "A", quantity: 2 }]), order("2026-06-10", [{ name: "B" }], 0), order("2026-06-01T12:00:00.000Z", [{ name: "A" }])];
  const older = [order("2026-04-01", [{ name: "Z", quantity: 9 }]), order("2026-03-01", [{ name: "Z" }])];
  const lateInPeriod = order("2026-06-12", [{ name: "B", quantity: 5 }], 3);
  const settled = { ...recent[1]!, total: 50 };
  const steps: { name: string; history: Order[]; same: boolean }[] = [
    { name: "first figures", history: recent, same: false },
    { name: "older orders appended: nothing in the period changes", history: [...recent, ...older], same: true },
    { name: "nothing new", history: [...recent, ...older], same: true },
    { name: "an appended order inside the period", history: [...recent, ...older, lateInPeriod], same: false },
    { name: "an order replaced in place", history: [recent[0]!, settled, recent[2]!, ...older, lateInPeriod], same: false },
    { name: "a shorter list", history: [recent[0]!], same: false },
  ];

  it("each step's figures are those of the period computed afresh, the same object while the period's orders stay", () => {
    const over = periodStatsOver<Order>(period);
    let previous: ReturnType<typeof computeStats> | null = null;
    for (const step of steps) {
      const stats = over(step.history);
      expect(stats, step.name).toEqual(computeStats(ordersInPeriod(step.history, period)));
      if (previous) expect(stats === previous, step.name).toBe(step.same);
      previous = stats;
    }
  });
});
