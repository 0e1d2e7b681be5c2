import { describe, expect, it } from "vitest";
import type { Order } from "../../../lib/types";
import { HistoryLister, listOrders, mergeOrders, mobileSortKey, nextSort, sortOrders, statusLooks, type HistorySort } from "./historyRules";

function o(id: number, status: string, extra: Partial<Order> = {}): Order {
  return { id, status, date: "2026-06-10", total: 1, itemCount: 1, tableNumber: 1, paymentMethod: "efectivo", totalPaid: 0, change: 0, items: [], ...extra };
}

describe("merging the history and the open orders", () => {
  it.each([
    { name: "open then paid: the paid one", history: [o(1, "inProgress")], active: [o(1, "paid")], expected: "paid" },
    { name: "open then open: the later", history: [o(1, "inProgress", { total: 1 })], active: [o(1, "inProgress", { total: 2 })], expected: "inProgress", total: 2 },
    { name: "paid then open: the paid one stays", history: [o(1, "paid")], active: [o(1, "inProgress")], expected: "paid" },
    { name: "open then unpaid: the open one stays", history: [o(1, "inProgress")], active: [o(1, "unpaid")], expected: "inProgress" },
    { name: "unpaid then paid: the first stays", history: [o(1, "unpaid"), o(1, "paid")], active: [], expected: "unpaid" },
  ])("$name", ({ history, active, expected, total }) => {
    const merged = mergeOrders(history, active);
    expect(merged).toHaveLength(1);
    expect(merged[0]!.status).toBe(expected);
    if (total !== undefined) expect(merged[0]!.total).toBe(total);
  });

  it("keeps the first occurrence's place", () => {
    expect(mergeOrders([o(1, "inProgress"), o(2, "paid")], [o(1, "paid")]).map((x) => x.id)).toEqual([1, 2]);
  });
});

describe("filter and item count", () => {
  const history = [o(1, "paid"), o(2, "unpaid"), o(3, "canceled"), o(4, "paid", { itemCount: 0 }), o(5, "inProgress")];
  it.each([
    ["all", [1, 2, 3, 5]],
    ["paid", [1]],
    ["unpaid", [2]],
    ["canceled", [3]],
    ["inProgress", [5]],
  ] as const)("filter %s", (filter, ids) => {
    const sort: HistorySort = { key: "total", direction: "asc" };
    expect(listOrders(history, [], filter, sort).map((x) => x.id)).toEqual(ids);
  });
});

describe("sorting", () => {
  const list = [
    o(1, "paid", { date: "2026-06-10T22:00:00Z", total: 5 }),
    o(2, "unpaid", { date: "2026-06-12", total: 2 }),
    o(3, "canceled", { date: "2026-06-10T08:00:00Z", total: 9 }),
    o(4, "inProgress", { date: "2026-06-11", total: 2 }),
  ];
  it.each([
    [{ key: "date", direction: "desc" }, [2, 4, 1, 3]],
    // Within a day, by the time of day: 08:00 before 22:00.
    [{ key: "date", direction: "asc" }, [3, 1, 4, 2]],
    [{ key: "total", direction: "asc" }, [2, 4, 1, 3]],
    [{ key: "total", direction: "desc" }, [3, 1, 2, 4]],
    [{ key: "status", direction: "asc" }, [3, 4, 1, 2]],
    [{ key: "status", direction: "desc" }, [2, 1, 4, 3]],
  ] as [HistorySort, number[]][])("%o", (sort, ids) => {
    expect(sortOrders(list, sort).map((x) => x.id)).toEqual(ids);
  });

  it.each([
    [{ key: "date", direction: "desc" }, "date", { key: "date", direction: "asc" }],
    [{ key: "date", direction: "asc" }, "date", { key: "date", direction: "desc" }],
    [{ key: "date", direction: "desc" }, "status", { key: "status", direction: "asc" }],
    [{ key: "status", direction: "asc" }, "status", { key: "status", direction: "desc" }],
    [{ key: "total", direction: "desc" }, "total", { key: "total", direction: "asc" }],
  ] as [HistorySort, HistorySort["key"], HistorySort][])("from %o choosing %s", (current, key, expected) => {
    expect(nextSort(current, key)).toEqual(expected);
  });

  it("the mobile button switches between date and total", () => {
    expect(mobileSortKey({ key: "date", direction: "desc" })).toBe("total");
    expect(mobileSortKey({ key: "total", direction: "asc" })).toBe("date");
    expect(mobileSortKey({ key: "status", direction: "asc" })).toBe("date");
  });
});

describe("status labels", () => {
  it.each([
    ["paid", "efectivo", "Pagado con Efectivo", "Pagado - Efectivo"],
    ["paid", "tarjeta", "Pagado con Tarjeta", "Pagado - Tarjeta"],
    ["paid", "otro", "", "Pagado - Tarjeta"],
    ["unpaid", "pagar_luego", "No pagado", "No pagado"],
    ["canceled", "efectivo", "Cancelado", "Cancelado"],
    ["inProgress", "efectivo", "En progreso", "En progreso"],
    ["raro", "efectivo", "", "raro"],
  ])("%s / %s", (status, paymentMethod, desktop, mobile) => {
    const looks = statusLooks({ status, paymentMethod });
    expect([looks.desktop, looks.mobile]).toEqual([desktop, mobile]);
  });
});

describe("the list kept between changes", () => {
  const statuses = ["paid", "unpaid", "canceled", "inProgress", "paid", "paid"];
  // Few distinct dates and totals, so equal sort values (and their order) are exercised.
  const make = (id: number) =>
    o(id, statuses[id % statuses.length]!, { date: `2026-06-${String(10 + (id % 4)).padStart(2, "0")}`, total: id % 5, itemCount: id % 7 === 0 ? 0 : 1 });
  const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => make(from + i));
  const sorts: HistorySort[] = [
    { key: "date", direction: "desc" },
    { key: "date", direction: "asc" },
    { key: "total", direction: "asc" },
    { key: "status", direction: "desc" },
  ];
  const filters = ["all", "paid", "unpaid"] as const;
  const first = range(1, 40);
  const grown = [...first, ...range(40, 90)];
  const replaced = grown.map((x) => (x.id === 12 ? { ...x, status: "paid" } : x));
  const repeated = [...grown, o(5, "paid", { date: "2026-06-20" })];
  const steps: { name: string; history: Order[]; active: Order[] }[] = [
    { name: "first list", history: first, active: [] },
    { name: "older orders appended", history: grown, active: [] },
    { name: "nothing new", history: grown, active: [] },
    { name: "open orders beside it", history: grown, active: [o(500, "inProgress", { date: "2026-06-11", total: 2 }), o(501, "inProgress", { date: "2026-06-13", total: 0 })] },
    { name: "an open order repeating one of the history", history: grown, active: [o(4, "paid", { date: "2026-06-13" })] },
    { name: "an order replaced in place", history: replaced, active: [] },
    { name: "a repeated id appended", history: repeated, active: [] },
    { name: "a shorter list", history: first.slice(5), active: [] },
  ];

  it.each(filters.flatMap((filter) => sorts.map((sort) => ({ filter, sort }))))("$filter, $sort.key $sort.direction: every step as listed from scratch", ({ filter, sort }) => {
    const lister = new HistoryLister<Order>();
    for (const step of steps) {
      expect(lister.list(step.history, step.active, filter, sort).map((x) => x.id), step.name).toEqual(
        listOrders(step.history, step.active, filter, sort).map((x) => x.id),
      );
    }
  });

  it("a change of filter or sort lists again; an unchanged list is the same list", () => {
    const lister = new HistoryLister<Order>();
    const byDate = lister.list(grown, [], "all", sorts[0]!);
    expect(lister.list(grown, [], "all", sorts[0]!)).toBe(byDate);
    expect(lister.list(grown, [], "paid", sorts[0]!).map((x) => x.id)).toEqual(listOrders(grown, [], "paid", sorts[0]!).map((x) => x.id));
    expect(lister.list(grown, [], "paid", sorts[2]!).map((x) => x.id)).toEqual(listOrders(grown, [], "paid", sorts[2]!).map((x) => x.id));
  });
});
