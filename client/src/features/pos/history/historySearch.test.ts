import { describe, expect, it } from "vitest";
import type { Order } from "../../../lib/types";
import { readSearch, searchOrders } from "./historySearch";
import { sortOrders } from "./historyRules";

function o(id: number, extra: Partial<Order> = {}): Order {
  return {
    id,
    status: "paid",
    date: "2026-06-10",
    total: 1,
    itemCount: 1,
    tableNumber: 1,
    paymentMethod: "efectivo",
    totalPaid: 0,
    change: 0,
    items: [{ id: 1, name: "Agua", price: 1, quantity: 1 }],
    ...extra,
  };
}

const orders = [
  o(1, { tableNumber: 5, total: 12.5, items: [{ id: 2, name: "Café con leche", price: 12.5, quantity: 1 }], aeat: { invoiceNumber: "VLM2026-000123" } }),
  o(2, { tableNumber: 0, total: 2.35, items: [{ id: 3, name: "Caña", price: 2.35, quantity: 1 }], aeat: { invoiceNumber: "VLM2026-000124" } }),
  o(3, { tableNumber: 12, total: 0.1, items: [{ id: 4, name: "Tostada de tomate", price: 0.1, quantity: 1 }] }),
  o(4, { tableNumber: 7, total: 12, items: [{ id: 5, name: "Ración de calamares", price: 12, quantity: 1 }] }),
];

describe("the history's search", () => {
  it.each([
    ["nothing typed finds everything", "  ", [1, 2, 3, 4]],
    ["a table number", "5", [1]],
    ["a table as the bar says it", "Mesa 7", [4]],
    ["the bar", "barra", [2]],
    ["an amount with a comma", "12,50", [1]],
    ["an amount with a point and one decimal", "12.5", [1]],
    ["an amount with the euro sign", "0,10 €", [3]],
    ["a whole number: the table 12 and the 12 € sale", "12", [3, 4]],
    ["a full invoice number", "VLM2026-000124", [2]],
    ["the end of an invoice number", "000123", [1]],
    ["an invoice's sequence number", "124", [2]],
    ["a product without its accent", "cafe", [1]],
    ["a product in capitals with ñ", "CAÑA", [2]],
    ["part of a product name", "calamar", [4]],
    ["something no order has", "bocadillo", []],
  ])("%s", (_name, query, ids) => {
    expect(searchOrders(orders, query).map((x) => x.id)).toEqual(ids);
  });

  it("an empty search gives the same list back", () => {
    expect(searchOrders(orders, "")).toBe(orders);
  });

  it("reads the text once: amount in cents, table, folded text", () => {
    expect(readSearch("12,5")).toEqual({ text: "12,5", cents: 1250, table: null });
    expect(readSearch("Mesa 3")).toEqual({ text: "mesa 3", cents: null, table: 3 });
    expect(readSearch("Barra")).toEqual({ text: "barra", cents: null, table: 0 });
  });
});

describe("newest first within a day", () => {
  // Opened at 09:00 and 21:30 UTC (the id is the clock's milliseconds), one issued at 13:15, one with no time.
  const nine = Date.UTC(2026, 5, 10, 9);
  const list = [
    o(nine, { date: "2026-06-10" }),
    o(Date.UTC(2026, 5, 10, 21, 30), { date: "2026-06-10" }),
    o(3, { date: "2026-06-10", aeat: { issuedAt: "2026-06-10T13:15:00.000Z" } }),
    o(4, { date: "2026-06-10" }),
    o(5, { date: "2026-06-11" }),
  ];
  it.each([
    ["desc", [5, Date.UTC(2026, 5, 10, 21, 30), 3, nine, 4]],
    ["asc", [4, nine, 3, Date.UTC(2026, 5, 10, 21, 30), 5]],
  ] as const)("%s", (direction, ids) => {
    expect(sortOrders(list, { key: "date", direction }).map((x) => x.id)).toEqual(ids);
  });
});
