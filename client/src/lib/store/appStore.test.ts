// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createEffect, createRoot } from "solid-js";
import { createAppStore, type AppStore, type Auditor } from "./appStore";
import { memoryAdapter, failedWrite } from "../../../tests/helpers/memoryAdapter";
import { setAuditSender, recordAudit } from "../audit/auditService";
import type { AuditLogCreateRequest, Order, Product, User } from "../types";
import { failure, success, type Result } from "../result";
import type { CompleteOrderRequest } from "../storage/completion";
import { rereadKind } from "../storage/liveUpdates";

const cafe: Product = { id: 1, name: "Cafe solo", price: 1.5, category: "Cafes" };
const cana: Product = { id: 10, name: "Cana de cerveza", price: 3, category: "Cervezas" };
const waiter: User = { id: 7, name: "Lucía", pin: "hash" };
const FIXED_NOW = new Date("2024-03-09T23:30:00Z");

function setNif(nif: string | null) {
  if (nif === null) localStorage.removeItem("tpv-aeat-config");
  else localStorage.setItem("tpv-aeat-config", JSON.stringify({ businessData: { nif } }));
}

function makeStore(audit: Auditor = vi.fn(), { login = true } = {}) {
  const adapter = memoryAdapter();
  // Distinct ids for orders opened within the same fixed millisecond.
  let draws = 0;
  let dispose = () => {};
  const store = createRoot((d) => {
    dispose = d;
    return createAppStore({
      initialMode: "indexeddb",
      adapterForMode: () => adapter,
      audit,
      now: () => FIXED_NOW,
      random: () => (500 + draws++) / 1000,
    });
  });
  if (login) store.setSelectedUser(waiter);
  vi.mocked(audit).mockClear?.();
  return { store, adapter, audit, dispose };
}

async function openTable(store: AppStore, table: number) {
  await store.handleTableChange(table);
  return store.state.selectedOrderId!;
}

beforeEach(() => {
  localStorage.clear();
  setNif("B12345678");
});

describe("order engine", () => {
  it("two taps on a product make one line of quantity 2", async () => {
    const { store, adapter } = makeStore();
    const id = await openTable(store, 3);
    await store.addToOrder(id, cafe);
    await store.addToOrder(id, cafe);
    const order = store.state.activeOrders[0]!;
    expect(order.items).toEqual([{ id: 1, name: "Cafe solo", price: 1.5, quantity: 2, category: "Cafes" }]);
    expect(order.itemCount).toBe(2);
    expect(order.total).toBe(3);
    // Each write carries every change made so far.
    expect(adapter.updateOrder.mock.calls.map(([o]) => o.itemCount)).toEqual([1, 2]);
    expect(store.selectedOrder()?.total).toBe(3);
  });

  it("the + of a line adds its unit price; a changed catalogue price leaves line and total at the price the line was added at", async () => {
    const { store, adapter } = makeStore();
    const id = await openTable(store, 2);
    await store.addToOrder(id, cana);
    await store.addToOrder(id, { ...store.state.activeOrders[0]!.items[0]! });
    expect(store.state.activeOrders[0]!.items[0]!.quantity).toBe(2);
    await store.addToOrder(id, { ...cana, price: 3.5 });
    const order = store.state.activeOrders[0]!;
    expect(order.items[0]).toMatchObject({ quantity: 3, price: 3 });
    expect(order.total).toBe(9);
    expect(adapter.orders.get(id)).toMatchObject({ total: 9, itemCount: 3 });
    await store.removeFromOrder(id, cana.id);
    expect(store.state.activeOrders[0]!.total).toBe(6);
  });

  it.each([
    // taps (product id and the price it carries at that tap) → line prices, total, units
    ["one product tapped twice", [[1, 1.5], [1, 1.5]], [[1, 1.5, 2]], 3, 2],
    ["price raised between taps", [[10, 3], [10, 3.5], [10, 4]], [[10, 3, 3]], 9, 3],
    ["price lowered between taps", [[10, 3], [10, 2]], [[10, 3, 2]], 6, 2],
    ["two products, one repriced", [[1, 1.5], [10, 3], [1, 9]], [[1, 1.5, 2], [10, 3, 1]], 6, 3],
  ] as const)("line/price rule: %s", async (_name, taps, lines, total, units) => {
    const { store, adapter } = makeStore();
    const id = await openTable(store, 4);
    for (const [productId, price] of taps) {
      const product = productId === 1 ? cafe : cana;
      await store.addToOrder(id, { ...product, price });
    }
    const order = store.state.activeOrders[0]!;
    expect(order.items.map((l) => [l.id, l.price, l.quantity])).toEqual(lines);
    expect(order.total).toBe(total);
    expect(order.itemCount).toBe(units);
    expect(adapter.orders.get(id)).toMatchObject({ total, itemCount: units });
  });

  it("the bar's empty order moves to table 3 instead of a second order", async () => {
    const { store, adapter, audit } = makeStore();
    const barId = await openTable(store, 0);
    await store.handleTableChange(3);
    expect(store.state.activeOrders).toHaveLength(1);
    expect(store.state.activeOrders[0]).toMatchObject({ id: barId, tableNumber: 3 });
    expect(store.state.selectedOrderId).toBe(barId);
    expect(store.selectedOrder()?.tableNumber).toBe(3);
    expect(adapter.createOrder).toHaveBeenCalledTimes(1);
    expect(adapter.updateOrder).toHaveBeenLastCalledWith(expect.objectContaining({ id: barId, tableNumber: 3 }));
    const kinds = vi.mocked(audit).mock.calls.map((c) => c[1]);
    expect(kinds).toEqual(["order_create", "table_assign", "table_assign"]);
  });

  it("a new order has the documented shape and a table with lines is found again", async () => {
    const { store, adapter } = makeStore();
    const id = await openTable(store, 4);
    expect(store.state.activeOrders[0]).toEqual({
      id: FIXED_NOW.getTime() + 500,
      tableNumber: 4,
      status: "inProgress",
      ticketPath: "",
      paymentMethod: "efectivo",
      items: [],
      total: 0,
      date: "2024-03-09",
      itemCount: 0,
      totalPaid: 0,
      change: 0,
    });
    await store.addToOrder(id, cafe);
    store.setSelectedOrderId(null);
    await store.handleTableChange(4);
    expect(store.state.selectedOrderId).toBe(id);
    expect(adapter.createOrder).toHaveBeenCalledTimes(1);
  });

  it("removing the last unit leaves an open, empty order", async () => {
    const { store } = makeStore();
    const id = await openTable(store, 5);
    await store.addToOrder(id, cafe);
    await store.removeFromOrder(id, cafe.id);
    expect(store.state.activeOrders[0]).toMatchObject({ id, status: "inProgress", items: [], total: 0, itemCount: 0 });
    expect(store.state.selectedOrderId).toBe(id);
  });

  it("operations on an order that is not active, or with an unpriced item, change and write nothing", async () => {
    const { store, adapter } = makeStore();
    const id = await openTable(store, 2);
    await store.addToOrder(id, { ...cafe, price: Number.NaN });
    await store.addToOrder(id, { ...cafe, price: "1.5" as unknown as number });
    expect(store.state.activeOrders[0]).toMatchObject({ items: [], total: 0, itemCount: 0 });
    await store.addToOrder(999, cafe);
    await store.removeFromOrder(999, cafe.id);
    expect(adapter.updateOrder).not.toHaveBeenCalled();
    expect(store.state.activeOrders.map((o) => o.id)).toEqual([id]);
  });

  it("totals are not rounded", async () => {
    const { store } = makeStore();
    const id = await openTable(store, 1);
    const candy = { id: 24, name: "Chuche", price: 0.1, category: "Golosinas" };
    for (let i = 0; i < 3; i++) await store.addToOrder(id, candy);
    const total = store.state.activeOrders[0]!.total;
    expect(total).not.toBe(0.3);
    expect(total).toBeCloseTo(0.3, 10);
  });

  it("completing with pagar_luego stores unpaid and moves the order to the history", async () => {
    const { store, adapter, audit } = makeStore();
    const id = await openTable(store, 6);
    await store.addToOrder(id, cana);
    const selected = store.selectedOrder()!;
    await store.handleCompleteOrder({ ...selected, paymentMethod: "pagar_luego", totalPaid: 5, change: 2, status: "unpaid" });

    // Pay later: nothing paid, no change, whatever the dialog passed.
    const stored = adapter.orders.get(id)!;
    expect(stored).toMatchObject({ status: "unpaid", paymentMethod: "pagar_luego", totalPaid: 0, change: 0, itemCount: 1 });
    expect(stored.ticketPath).toBe(`tickets/ticket-${id}_2024-03-09.pdf`);
    expect(store.state.activeOrders).toEqual([]);
    expect(store.state.orderHistory.map((o) => o.id)).toEqual([id]);
    expect(store.state.selectedOrderId).toBeNull();
    expect(store.selectedOrder()).toBeNull();
    const last = vi.mocked(audit).mock.calls.slice(-2);
    expect(last.map((c) => [c[1], c[3]?.paymentMethod])).toEqual([
      ["order_complete", "pagar_luego"],
      ["payment_process", "pagar_luego"],
    ]);
    expect(last[1]![3]!.newValues).toEqual({ total: 3, itemCount: 1, tableNumber: 6 });
  });

  it("closing an order known only to the history removes it from memory, not from storage", async () => {
    const { store, adapter, audit } = makeStore();
    const id = await openTable(store, 2);
    await store.addToOrder(id, cafe);
    await store.handleCompleteOrder({ ...store.selectedOrder()!, status: "paid", totalPaid: 1.5, change: 0 });
    await store.closeOrder(id);
    expect(store.state.orderHistory).toEqual([]);
    expect(adapter.deleteOrder).not.toHaveBeenCalled();
    expect(adapter.orders.has(id)).toBe(true);
    expect(vi.mocked(audit).mock.calls.at(-1)!.slice(1)).toEqual([
      "order_cancel",
      "order",
      { entityId: id, operationDetails: "Order closed", orderId: id },
    ]);
  });

  it("closing the selected active order deletes it and clears the selection together", async () => {
    const { store, adapter } = makeStore();
    const id = await openTable(store, 8);
    const seen: [number | null, number | undefined][] = [];
    createRoot(() => createEffect(() => seen.push([store.state.selectedOrderId, store.selectedOrder()?.id])));
    await store.closeOrder(id);
    expect(adapter.deleteOrder).toHaveBeenCalledWith(expect.objectContaining({ id }));
    expect(store.selectedOrder()).toBeNull();
    // No reader ever sees an id without its order (one change).
    expect(seen.every(([sid, oid]) => (sid === null ? oid === undefined : sid === oid))).toBe(true);
  });

  it("failed writes keep the in-memory change; a thrown create leaves state unchanged", async () => {
    const { store, adapter } = makeStore();
    adapter.updateOrder.mockImplementation(failedWrite);
    const id = await openTable(store, 3);
    await store.addToOrder(id, cafe);
    expect(store.state.activeOrders[0]!.itemCount).toBe(1);

    adapter.createOrder.mockImplementationOnce(() => Promise.reject(new Error("boom")));
    await store.handleTableChange(9);
    expect(store.state.activeOrders).toHaveLength(1);
    expect(store.state.selectedOrderId).toBe(id);
  });

  it("only readers of a changed order field re-run", async () => {
    const { store } = makeStore();
    const a = await openTable(store, 1);
    await store.addToOrder(a, cafe);
    const b = await openTable(store, 2);
    let totalRunsA = 0;
    let usersRuns = 0;
    createRoot(() => {
      createEffect(() => {
        void store.state.activeOrders.find((o) => o.id === a)?.total;
        totalRunsA++;
      });
      createEffect(() => {
        void store.state.users.length;
        usersRuns++;
      });
    });
    await store.addToOrder(b, cana);
    expect(totalRunsA).toBe(1);
    await store.addToOrder(a, cafe);
    expect(totalRunsA).toBe(2);
    expect(usersRuns).toBe(1);
    // Selecting another order must never overwrite the previous one.
    expect(store.state.activeOrders.map((o) => [o.id, o.total])).toEqual([
      [a, 3],
      [b, 3],
    ]);
  });
});

describe("audit entries of the store", () => {
  it("without a business NIF every entry is still recorded, with an empty NIF", async () => {
    setNif(null);
    const { store, audit } = makeStore(vi.fn(), { login: false });
    store.setSelectedUser(waiter);
    const id = await openTable(store, 3);
    await store.addToOrder(id, cafe);
    store.setTaxRate(10);
    await store.addProduct(cafe);
    store.setSelectedUser(null);
    expect(vi.mocked(audit).mock.calls.map((c) => c[1])).toEqual([
      "login",
      "order_create",
      "table_assign",
      "order_update",
      "settings_change",
      "product_create",
      "logout",
    ]);
    for (const call of vi.mocked(audit).mock.calls) expect(call[0]).toEqual({ userId: 7, userName: "Lucía", businessNif: "" });
  });

  it("with nobody logged in only logins are recorded", async () => {
    setNif("B41872508");
    const { store, audit } = makeStore(vi.fn(), { login: false });
    store.setTaxRate(10);
    store.setAutoOpenCashDrawer(true);
    expect(vi.mocked(audit).mock.calls).toEqual([]);
  });

  it("settings changes record old and new values as JSON text, before the change", async () => {
    const sent: AuditLogCreateRequest[] = [];
    const previous = setAuditSender(async (request) => {
      sent.push(request);
      return success(1);
    });
    try {
      const { store } = makeStore(recordAudit);
      store.setAutoOpenCashDrawer(true);
      store.setAutoOpenCashDrawer(false);
      store.setTaxRate(10);
      store.setStorageMode("http");
      const settings = sent.filter((r) => r.operationType === "settings_change");
      expect(settings.map((r) => [r.operationDetails, r.oldValues, r.newValues])).toEqual([
        ["autoOpenCashDrawer", "false", "true"],
        ["autoOpenCashDrawer", "true", "false"],
        ["taxRate", "21", "10"],
        ["storageMode", '"indexeddb"', '"http"'],
      ]);
      expect(settings.every((r) => r.businessNif === "B12345678" && r.userId === 7 && r.success)).toBe(true);
      expect(store.state.storageMode).toBe("http");
      expect(localStorage.getItem("tpv-storage-mode")).toBe("http");
    } finally {
      setAuditSender(previous);
    }
  });

  it("with a server the IVA rate's entry is the store's (written with the fiscal settings), not the page's", async () => {
    const { store, audit } = makeStore();
    store.setStorageMode("http");
    vi.mocked(audit).mockClear();
    store.setTaxRate(10);
    expect(vi.mocked(audit).mock.calls).toEqual([]);
    expect(store.state.taxRate).toBe(10);
  });

  it("catalogue failures return the Result and record nothing", async () => {
    const { store, adapter, audit } = makeStore();
    adapter.createProduct.mockImplementationOnce(failedWrite);
    const result = await store.addProduct(cafe);
    expect(result).toEqual({ ok: false, error: { code: "STORAGE_WRITE_FAILED", message: "disk full" } });
    store.setProducts([cafe]);
    await store.updateProduct({ ...cafe, price: 1.6 });
    const calls = vi.mocked(audit).mock.calls.map((c) => [c[1], c[3]?.oldValues, c[3]?.newValues]);
    expect(calls).toEqual([
      ["product_update", cafe, { ...cafe, price: 1.6 }],
    ]);
  });
});

describe("store lists and preferences", () => {
  afterEach(() => vi.useRealTimers());

  it("setProducts keeps the first of two entries with the same id", () => {
    const { store } = makeStore();
    store.setProducts([{ ...cafe, id: 7 }, { ...cana, id: 7 }, cana]);
    expect(store.state.products.map((p) => p.name)).toEqual(["Cafe solo", "Cana de cerveza"]);
  });

  it("preferences are written 300 ms after the last change of each key", () => {
    vi.useFakeTimers();
    const { store } = makeStore();
    store.setUseStockImages(false);
    vi.advanceTimersByTime(100);
    store.setDebugMode(false);
    store.setUseStockImages(true);
    vi.advanceTimersByTime(250);
    expect(localStorage.getItem("tpv-use-stock-images")).toBeNull();
    expect(localStorage.getItem("tpv-debug-mode")).toBeNull();
    vi.advanceTimersByTime(60);
    expect(localStorage.getItem("tpv-use-stock-images")).toBe("true");
    expect(localStorage.getItem("tpv-debug-mode")).toBe("false");
  });

  it.each([
    // Stock pictures start off; a stored "true" from before is kept.
    [{}, { useStockImages: false, autoOpenCashDrawer: false, taxRate: 21 }],
    [{ "tpv-use-stock-images": "true" }, { useStockImages: true, autoOpenCashDrawer: false, taxRate: 21 }],
    [
      // The IVA rate is the fiscal configuration's (applyTaxRate), not a preference of this browser.
      { "tpv-use-stock-images": "false", "tpv-auto-open-cash-drawer": "true", "tpv-tax-rate": "10.5" },
      { useStockImages: false, autoOpenCashDrawer: true, taxRate: 21 },
    ],
    [{ "tpv-use-stock-images": "yes", "tpv-tax-rate": "abc" }, { useStockImages: false, autoOpenCashDrawer: false, taxRate: 21 }],
  ])("reads stored preferences %j at start", (stored, expected) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    const { store } = makeStore();
    expect({
      useStockImages: store.state.useStockImages,
      autoOpenCashDrawer: store.state.autoOpenCashDrawer,
      taxRate: store.state.taxRate,
    }).toEqual(expected);
    // Debug starts off (the build default); only the installation file turns it on.
    expect(store.state.debugMode).toBe(false);
  });

  it("a stored debug preference does not turn debug mode on", () => {
    localStorage.setItem("tpv-debug-mode", "true");
    const { store } = makeStore();
    expect(store.state.debugMode).toBe(false);
  });
});

describe("confirmed order writes", () => {
  it("a failed create opens nothing and reports it; the next tap opens the table", async () => {
    const { store, adapter } = makeStore();
    adapter.createOrder.mockImplementationOnce(failedWrite);
    const first = await store.handleTableChange(3);
    expect(first).toMatchObject({ ok: false, error: { code: "STORAGE_WRITE_FAILED" } });
    expect(store.state.activeOrders).toEqual([]);
    expect(store.state.selectedOrderId).toBeNull();
    expect(await store.handleTableChange(3)).toMatchObject({ ok: true });
    expect(store.state.activeOrders.map((o) => o.tableNumber)).toEqual([3]);
  });

  it("a double tap on a free table opens one order", async () => {
    const { store, adapter } = makeStore();
    const [a, b] = await Promise.all([store.handleTableChange(5), store.handleTableChange(5)]);
    expect(a).toEqual(b);
    expect(adapter.createOrder).toHaveBeenCalledTimes(1);
    expect(store.state.activeOrders).toHaveLength(1);
  });

  it("a failed completion leaves the order open and selected, and the same completion can be tried again", async () => {
    const { store, adapter, audit } = makeStore();
    const id = await openTable(store, 3);
    await store.addToOrder(id, cana);
    vi.mocked(audit).mockClear();
    adapter.updateOrder.mockImplementationOnce(failedWrite);
    const order = { ...store.selectedOrder()!, paymentMethod: "efectivo", totalPaid: 5, change: 2, status: "paid" };
    expect(await store.handleCompleteOrder(order)).toMatchObject({ ok: false, error: { message: "disk full" } });
    expect(store.state.activeOrders.map((o) => o.id)).toEqual([id]);
    expect(store.state.selectedOrderId).toBe(id);
    expect(store.state.orderHistory).toEqual([]);
    expect(audit).not.toHaveBeenCalled();
    expect(await store.handleCompleteOrder(order)).toMatchObject({ ok: true, value: { queued: false } });
    expect(adapter.orders.get(id)).toMatchObject({ status: "paid", totalPaid: 5, change: 2 });
  });

  it("writes the invoice record a completion step added, and keeps it in the history", async () => {
    const { store, adapter } = makeStore();
    const id = await openTable(store, 3);
    await store.addToOrder(id, cana);
    const aeat = { invoiceSent: false, invoiceNumber: "VLM2024-000001", tipoFactura: "F1", customer: { id: 5, cifNif: "A58818501", nombreFiscal: "Giralda S.A." } };
    store.setCompletionHooks({ prepare: async (o) => ({ ...o, aeat }) });
    const order = { ...store.selectedOrder()!, paymentMethod: "tarjeta", totalPaid: 0, change: 0, status: "paid" };
    expect(await store.handleCompleteOrder(order)).toMatchObject({ ok: true });
    expect(adapter.orders.get(id)).toMatchObject({ status: "paid", aeat });
    expect(store.state.orderHistory.find((o) => o.id === id)!.aeat).toEqual(aeat);
  });

  it("a second completion, at once or later, is refused: one write, one pair of audit entries", async () => {
    const { store, adapter, audit } = makeStore();
    const id = await openTable(store, 3);
    await store.addToOrder(id, cana);
    vi.mocked(audit).mockClear();
    const writesBefore = adapter.updateOrder.mock.calls.length;
    const paid = { ...store.selectedOrder()!, paymentMethod: "tarjeta", totalPaid: 0, change: 0, status: "paid" };
    const later = { ...paid, paymentMethod: "efectivo", totalPaid: 0 };
    const [first, second] = await Promise.all([store.handleCompleteOrder(paid), store.handleCompleteOrder(later)]);
    expect(first.ok).toBe(true);
    expect(second).toMatchObject({ ok: false, error: { code: "ORDER_BUSY" } });
    expect(await store.handleCompleteOrder({ ...later, status: "unpaid", paymentMethod: "pagar_luego" })).toMatchObject({
      ok: false,
      error: { code: "ORDER_ALREADY_COMPLETED" },
    });
    expect(adapter.updateOrder.mock.calls.length - writesBefore).toBe(1);
    expect(adapter.orders.get(id)).toMatchObject({ status: "paid", paymentMethod: "tarjeta", totalPaid: 3, change: 0 });
    expect(store.state.orderHistory.map((o) => o.id)).toEqual([id]);
    expect(vi.mocked(audit).mock.calls.map((c) => c[1])).toEqual(["order_complete", "payment_process"]);
  });

  it.each([
    // method, cash passed as totalPaid → stored result or refusal (total is 3.00)
    ["efectivo", 2, { ok: false }, undefined],
    ["efectivo", 5, { ok: true }, { status: "paid", totalPaid: 5, change: 2 }],
    ["tarjeta", 20, { ok: true }, { status: "paid", totalPaid: 3, change: 0 }],
    ["pagar_luego", 20, { ok: true }, { status: "unpaid", totalPaid: 0, change: 0 }],
  ] as const)("the store applies the amount rules: %s with %s", async (method, cash, outcome, stored) => {
    const { store, adapter } = makeStore();
    const id = await openTable(store, 3);
    await store.addToOrder(id, cana);
    const result = await store.handleCompleteOrder({ ...store.selectedOrder()!, paymentMethod: method, totalPaid: cash, change: 99 });
    expect(result).toMatchObject(outcome);
    if (stored) expect(adapter.orders.get(id)).toMatchObject({ paymentMethod: method, ...stored });
    else expect(adapter.orders.get(id)).toMatchObject({ status: "inProgress" });
  });

  it("closing an order whose delete fails keeps it", async () => {
    const { store, adapter } = makeStore();
    const id = await openTable(store, 2);
    adapter.deleteOrder.mockImplementationOnce(failedWrite);
    expect((await store.closeOrder(id)).ok).toBe(false);
    expect(store.state.activeOrders.map((o) => o.id)).toEqual([id]);
  });
});

describe("sync queue in storage mode http", () => {
  const unreachable = () => Promise.resolve(failure("STORAGE_WRITE_FAILED", "Failed to fetch"));

  function httpStore() {
    const adapter = memoryAdapter();
    let draws = 0;
    const store = createRoot(() =>
      createAppStore({
        initialMode: "http",
        adapterForMode: () => adapter,
        audit: vi.fn(),
        now: () => FIXED_NOW,
        random: () => (500 + draws++) / 1000,
        replayIntervalMs: 60_000,
      }),
    );
    store.setSelectedUser(waiter);
    return { store, adapter };
  }

  it("lines taken without a server are queued; the sale is not charged until the server has them, then charged once", async () => {
    vi.useFakeTimers();
    try {
      const { store, adapter } = httpStore();
      const server = withStoreCompletion(adapter);
      const { createOrder, updateOrder } = { createOrder: adapter.createOrder.getMockImplementation()!, updateOrder: adapter.updateOrder.getMockImplementation()! };
      adapter.createOrder.mockImplementation(unreachable);
      adapter.updateOrder.mockImplementation(unreachable);
      server.completeOrder.mockImplementation(async () => failure("COMPLETION_UNREACHABLE", "sin servidor"));
      const opened = await store.handleTableChange(3);
      expect(opened).toMatchObject({ ok: true, value: { queued: true } });
      const id = store.state.selectedOrderId!;
      await store.addToOrder(id, cana);
      const charge = () => store.handleCompleteOrder({ ...store.selectedOrder()!, paymentMethod: "efectivo", totalPaid: 5 });
      const refused = await charge();
      expect(refused).toMatchObject({ ok: false, error: { code: "COMPLETION_UNREACHABLE", message: expect.stringMatching(/no se pudo cobrar la venta: el servidor no está disponible/i) } });
      // Nothing was asked of the store while the lines were still waiting, and nothing of the sale was queued.
      expect(server.completeOrder).not.toHaveBeenCalled();
      expect(store.pendingWrites()).toBe(2);
      expect(store.state.selectedOrderId).toBe(id);
      expect(store.state.orderHistory).toEqual([]);

      adapter.createOrder.mockImplementation(createOrder);
      adapter.updateOrder.mockImplementation(updateOrder);
      server.completeOrder.mockImplementation(server.charge);
      const charged = await charge();
      expect(charged).toMatchObject({ ok: true, value: { queued: false, stored: { status: "paid", aeat: { invoiceNumber: "VLM2024-000001" } } } });
      expect(store.pendingWrites()).toBe(0);
      expect(server.completeOrder).toHaveBeenCalledTimes(1);
      expect(adapter.orders.get(id)).toMatchObject({ status: "paid", total: 3, totalPaid: 5, change: 2 });
    } finally {
      vi.useRealTimers();
    }
  });

  it("a server that refuses a write (not a lost connection) is reported, not queued", async () => {
    const { store, adapter } = httpStore();
    adapter.createOrder.mockImplementation(() => Promise.resolve(failure("STORAGE_WRITE_FAILED", "HTTP error! status: 500")));
    expect(await store.handleTableChange(3)).toMatchObject({ ok: false });
    expect(localStorage.getItem("tpv-velmor-sync-queue")).toBeNull();
  });
});

/**
 * A store that charges like tpv-server: versions per order, the total from the
 * stored lines, cash checked, a number per paid sale.
 */
function withStoreCompletion(adapter: ReturnType<typeof memoryAdapter>) {
  let numbers = 0;
  adapter.createOrder.mockImplementation(async (o: Order) => (adapter.orders.set(o.id, { ...structuredClone(o), version: 1 }), success()));
  adapter.updateOrder.mockImplementation(async (o: Order) => {
    const stored = adapter.orders.get(o.id);
    if (stored && stored.version !== o.version) return { ok: false, error: { code: "STORAGE_CONFLICT", message: "HTTP error! status: 409", details: { current: stored } } };
    adapter.orders.set(o.id, { ...structuredClone(o), version: (o.version ?? 0) + 1 });
    return success();
  });
  const charge = async (id: number, request: CompleteOrderRequest): Promise<Result<Order>> => {
    const stored = adapter.orders.get(id);
    if (!stored) return failure("STORAGE_NOT_FOUND", "Pedido no encontrado");
    if (stored.version !== request.version || stored.status !== "inProgress") {
      return { ok: false, error: { code: "STORAGE_CONFLICT", message: "El pedido ya está completado", details: { current: structuredClone(stored) } } };
    }
    const total = stored.items.reduce((sum, l) => sum + l.price * l.quantity, 0);
    if (request.paymentMethod === "efectivo" && (request.cashGiven ?? 0) < total) return failure("COMPLETION_REFUSED", "Importe insuficiente");
    const paid = request.paymentMethod !== "pendiente";
    const number = paid ? `VLM2024-${String(++numbers).padStart(6, "0")}` : undefined;
    const charged: Order = {
      ...stored,
      total,
      status: paid ? "paid" : "unpaid",
      paymentMethod: paid ? request.paymentMethod : "pagar_luego",
      totalPaid: request.paymentMethod === "efectivo" ? request.cashGiven! : paid ? total : 0,
      change: request.paymentMethod === "efectivo" ? request.cashGiven! - total : 0,
      version: stored.version! + 1,
      ...(number ? { aeat: { invoiceSent: false, invoiceStatus: "pending", invoiceNumber: number, qrUrl: `https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR?numserie=${number}` } } : {}),
    };
    adapter.orders.set(id, structuredClone(charged));
    return success(charged);
  };
  const completeOrder = vi.fn(charge);
  Object.assign(adapter, { completeOrder });
  return { completeOrder, charge };
}

describe("completion through the store (server modes)", () => {
  function serverStore(mode: "http" | "sqlite" = "http") {
    const adapter = memoryAdapter();
    const server = withStoreCompletion(adapter);
    const audit = vi.fn();
    let draws = 0;
    const store = createRoot(() =>
      createAppStore({ initialMode: mode, adapterForMode: () => adapter, audit, now: () => FIXED_NOW, random: () => (500 + draws++) / 1000, replayIntervalMs: 60_000 }),
    );
    store.setSelectedUser(waiter);
    audit.mockClear();
    return { store, adapter, server, audit };
  }

  it.each(["http", "sqlite"] as const)("%s: the store's answer is the sale: its total, number and QR go to the history; no local number; the page audits only the payment", async (mode) => {
    const { store, adapter, server, audit } = serverStore(mode);
    const prepare = vi.fn(async (o: Order) => ({ ...o, aeat: { invoiceSent: false, invoiceNumber: "LOCAL-1" } }));
    store.setCompletionHooks({ prepare });
    const id = await openTable(store, 4);
    await store.addToOrder(id, cana);
    // Another terminal added a line the page has not read yet: the store charges what it holds.
    adapter.orders.set(id, { ...adapter.orders.get(id)!, items: [...adapter.orders.get(id)!.items, { id: 1, name: "Cafe solo", price: 1.5, quantity: 1 }] });
    audit.mockClear();
    const result = await store.handleCompleteOrder({ ...store.selectedOrder()!, paymentMethod: "efectivo", totalPaid: 10 }, { customerId: 77 });
    expect(server.completeOrder).toHaveBeenCalledWith(id, { version: 2, paymentMethod: "efectivo", cashGiven: 10, customerId: 77 });
    expect(result).toMatchObject({ ok: true, value: { queued: false } });
    expect(prepare).not.toHaveBeenCalled();
    const sold = store.state.orderHistory.find((o) => o.id === id)!;
    expect(sold).toMatchObject({ status: "paid", total: 4.5, change: 5.5, aeat: { invoiceNumber: "VLM2024-000001", invoiceStatus: "pending" } });
    expect(sold.aeat!.qrUrl).toContain("VLM2024-000001");
    expect(store.state.activeOrders).toEqual([]);
    expect(store.state.selectedOrderId).toBeNull();
    // The store records the charge itself; the page records only the payment.
    expect(vi.mocked(audit).mock.calls.map((c) => c[1])).toEqual(["payment_process"]);
  });

  it("pagar_luego is charged as 'pendiente': unpaid, without a number", async () => {
    const { store, server } = serverStore();
    const id = await openTable(store, 2);
    await store.addToOrder(id, cafe);
    await store.handleCompleteOrder({ ...store.selectedOrder()!, paymentMethod: "pagar_luego", totalPaid: 0 });
    expect(server.completeOrder.mock.calls[0]![1]).toEqual({ version: 2, paymentMethod: "pendiente" });
    expect(store.state.orderHistory[0]).toMatchObject({ status: "unpaid", paymentMethod: "pagar_luego" });
    expect(store.state.orderHistory[0]!.aeat).toBeUndefined();
  });

  it.each([
    {
      name: "no server",
      refuse: async () => failure("COMPLETION_UNREACHABLE", "No se pudo cobrar la venta: el servidor no está disponible."),
      code: "COMPLETION_UNREACHABLE",
      message: /servidor no está disponible/,
      open: true,
    },
    { name: "the store's reason (400)", refuse: async () => failure("COMPLETION_REFUSED", "Importe insuficiente"), code: "COMPLETION_REFUSED", message: /^Importe insuficiente$/, open: true },
    {
      name: "charged on another terminal (409)",
      refuse: async (_id: number, current: Order) => ({ ok: false as const, error: { code: "STORAGE_CONFLICT", message: "El pedido ya está completado", details: { current: { ...current, status: "paid", version: 9 } } } }),
      code: "ORDER_ALREADY_COMPLETED",
      message: /ya se cobró en otro terminal/,
      open: false,
    },
    {
      name: "charged on another terminal, conflict without the order (read again)",
      refuse: async () => ({ ok: false as const, error: { code: "STORAGE_CONFLICT", message: "El pedido ya está completado" } }),
      stored: { status: "paid" },
      code: "ORDER_ALREADY_COMPLETED",
      message: /ya se cobró en otro terminal/,
      open: false,
    },
    {
      name: "deleted on another terminal (404)",
      refuse: async () => failure("STORAGE_NOT_FOUND", "Pedido no encontrado"),
      code: "ORDER_NOT_ACTIVE",
      message: /ya no existe/,
      open: false,
      gone: true,
    },
  ])("a refused charge: $name", async ({ refuse, code, message, open, stored, gone }) => {
    const { store, adapter, server } = serverStore();
    const id = await openTable(store, 5);
    await store.addToOrder(id, cana);
    if (stored) adapter.orders.set(id, { ...adapter.orders.get(id)!, ...stored });
    server.completeOrder.mockImplementation((orderId: number) => refuse(orderId, structuredClone(adapter.orders.get(orderId)!)) as Promise<Result<Order>>);
    const result = await store.handleCompleteOrder({ ...store.selectedOrder()!, paymentMethod: "tarjeta", totalPaid: 0 });
    expect(result).toMatchObject({ ok: false, error: { code, message: expect.stringMatching(message) } });
    expect(store.state.activeOrders.map((o) => o.id)).toEqual(open ? [id] : []);
    expect(store.state.selectedOrderId).toBe(open ? id : null);
    expect(store.state.orderHistory.map((o) => [o.id, o.status])).toEqual(open || gone ? [] : [[id, "paid"]]);
    expect(store.pendingWrites()).toBe(0);
  });

  it("an order changed on another terminal (409, still open) shows the store's lines and is charged on the next try", async () => {
    const { store, adapter, server } = serverStore();
    const id = await openTable(store, 6);
    await store.addToOrder(id, cana);
    const held = adapter.orders.get(id)!;
    adapter.orders.set(id, { ...held, items: [...held.items, { id: 1, name: "Cafe solo", price: 1.5, quantity: 2 }], version: held.version! + 1 });
    const first = await store.handleCompleteOrder({ ...store.selectedOrder()!, paymentMethod: "tarjeta", totalPaid: 0 });
    expect(first).toMatchObject({ ok: false, error: { code: "ORDER_CHANGED_ELSEWHERE", message: expect.stringMatching(/ha cambiado en otro terminal/) } });
    expect(store.selectedOrder()).toMatchObject({ total: 6, itemCount: 3, version: 3 });
    const second = await store.handleCompleteOrder({ ...store.selectedOrder()!, paymentMethod: "tarjeta", totalPaid: 0 });
    expect(second).toMatchObject({ ok: true });
    expect(server.completeOrder).toHaveBeenCalledTimes(2);
    expect(store.state.orderHistory[0]).toMatchObject({ total: 6, status: "paid" });
  });
});

describe("orders read again while this terminal writes", () => {
  function serverStore() {
    const adapter = memoryAdapter();
    withStoreCompletion(adapter);
    let draws = 0;
    const store = createRoot(() =>
      createAppStore({ initialMode: "http", adapterForMode: () => adapter, audit: vi.fn(), now: () => FIXED_NOW, random: () => (500 + draws++) / 1000, replayIntervalMs: 60_000 }),
    );
    store.setSelectedUser(waiter);
    return { store, adapter };
  }

  /** A live read of the orders: the server answers what it held when asked, the answer arrives on release. */
  function readOnItsWay(store: AppStore, adapter: ReturnType<typeof memoryAdapter>) {
    let release = () => {};
    const arrived = new Promise<void>((resolve) => (release = resolve));
    adapter.getOrders.mockImplementationOnce(async () => {
      const held = structuredClone([...adapter.orders.values()]);
      await arrived;
      return success(held);
    });
    const read = rereadKind(store, "orders");
    return async () => {
      release();
      await read;
    };
  }

  const lines = (o: Order | null | undefined) => (o?.items ?? []).map((l) => `${l.id}x${l.quantity}`).join(",");
  const charge = (store: AppStore) => store.handleCompleteOrder({ ...store.selectedOrder()!, paymentMethod: "tarjeta", totalPaid: 0 });

  it.each([
    {
      name: "a new order opened and tapped after a sale, while the sale's read is on its way",
      before: async (store: AppStore) => {
        await openTable(store, 4);
        await store.addToOrder(store.state.selectedOrderId!, cana);
        await charge(store);
      },
      during: async (store: AppStore) => {
        const id = await openTable(store, 5);
        await store.addToOrder(id, cana);
        await store.addToOrder(id, cafe);
      },
      open: "5:10x1,1x1",
      history: "4:paid",
    },
    {
      name: "lines tapped while the read is on its way",
      before: async (store: AppStore) => {
        await openTable(store, 6);
        await store.addToOrder(store.state.selectedOrderId!, cana);
      },
      during: async (store: AppStore) => {
        await store.addToOrder(store.state.selectedOrderId!, cafe);
        await store.addToOrder(store.state.selectedOrderId!, cana);
      },
      open: "6:10x2,1x1",
      history: "",
    },
    {
      name: "a sale charged while the read is on its way",
      before: async (store: AppStore) => {
        await openTable(store, 7);
        await store.addToOrder(store.state.selectedOrderId!, cana);
      },
      during: async (store: AppStore) => void (await charge(store)),
      open: "",
      history: "7:paid",
    },
  ])("$name: the answer does not undo them, and the server holds them", async ({ before, during, open, history }) => {
    const { store, adapter } = serverStore();
    await before(store);
    const answer = readOnItsWay(store, adapter);
    await during(store);
    const selected = store.state.selectedOrderId;
    await answer();
    const shown = (orders: readonly Order[]) => orders.map((o) => `${o.tableNumber}:${lines(o)}`).join(" ");
    expect(shown(store.state.activeOrders)).toBe(open);
    expect(store.state.orderHistory.map((o) => `${o.tableNumber}:${o.status}`).join(" ")).toBe(history);
    expect(store.state.selectedOrderId).toBe(selected);
    // What the page shows is what the server stored.
    expect(shown([...adapter.orders.values()].filter((o) => o.status === "inProgress"))).toBe(open);
  });

  it("an order taken without a server, sent when it is back while a read is on its way: it stays open, selected and whole", async () => {
    const { store, adapter } = serverStore();
    const sends = { createOrder: adapter.createOrder.getMockImplementation()!, updateOrder: adapter.updateOrder.getMockImplementation()! };
    const unreachable = () => Promise.resolve(failure("STORAGE_WRITE_FAILED", "Failed to fetch"));
    adapter.createOrder.mockImplementation(unreachable);
    adapter.updateOrder.mockImplementation(unreachable);
    const id = await openTable(store, 8);
    await store.addToOrder(id, cana);
    expect(store.pendingWrites()).toBe(2);
    adapter.createOrder.mockImplementation(sends.createOrder);
    adapter.updateOrder.mockImplementation(sends.updateOrder);
    const answer = readOnItsWay(store, adapter);
    await store.replayQueue();
    expect(store.pendingWrites()).toBe(0);
    await answer();
    expect(store.state.activeOrders.map((o) => `${o.tableNumber}:${lines(o)}`)).toEqual(["8:10x1"]);
    expect(store.state.selectedOrderId).toBe(id);
    expect(lines(adapter.orders.get(id))).toBe("10x1");
  });

  it("an order written here before the read started follows the server: a line added and an order deleted elsewhere show", async () => {
    const { store, adapter } = serverStore();
    const kept = await openTable(store, 2);
    await store.addToOrder(kept, cana);
    const gone = await openTable(store, 3);
    await store.addToOrder(gone, cafe);
    const held = adapter.orders.get(kept)!;
    adapter.orders.set(kept, { ...held, items: [...held.items, { id: 1, name: "Cafe solo", price: 1.5, quantity: 1 }], version: held.version! + 1 });
    adapter.orders.delete(gone);
    const answer = readOnItsWay(store, adapter);
    await answer();
    expect(store.state.activeOrders.map((o) => `${o.tableNumber}:${lines(o)}`)).toEqual(["2:10x1,1x1"]);
    expect(store.state.selectedOrderId).toBeNull();
  });
});

describe("history read by windows", () => {
  const order = (id: number, date: string, status = "paid") =>
    ({ id, date, status, total: 1, itemCount: 1, tableNumber: 1, paymentMethod: "efectivo", totalPaid: 1, change: 0, items: [] }) as never;

  it("older pages go after the held history once each; a window read again keeps the older history and drops what left the window", () => {
    const { store, dispose } = makeStore();
    store.loadOrders([order(10, "2026-11-20"), order(11, "2026-12-01"), order(12, "2026-12-02", "inProgress")], "2026-11-14");
    expect(store.state.activeOrders.map((o) => o.id)).toEqual([12]);
    store.appendHistory([order(5, "2026-10-01"), order(10, "2026-11-20"), order(12, "2026-12-02")]);
    store.appendHistory([order(4, "2026-09-01"), order(5, "2026-10-01")]);
    expect(store.state.orderHistory.map((o) => o.id)).toEqual([10, 11, 5, 4]);

    // Read again: order 11 was deleted on the server, 13 is new; the pages older than the window stay.
    store.refreshOrders([order(10, "2026-11-20"), order(13, "2026-12-03"), order(12, "2026-12-02", "inProgress")], "2026-11-14");
    expect(store.state.orderHistory.map((o) => o.id)).toEqual([10, 13, 5, 4]);
    // Without a window the read is the whole history.
    store.loadOrders([order(10, "2026-11-20")]);
    expect(store.state.orderHistory.map((o) => o.id)).toEqual([10]);
    dispose();
  });

  it("appended orders are seen by readers at once and behave as any held order afterwards", () => {
    const { store, dispose } = makeStore();
    const seen: string[] = [];
    createRoot(() => createEffect(() => seen.push(store.state.orderHistory.map((o) => `${o.id}:${o.items.length}`).join(","))));
    store.loadOrders([order(10, "2026-11-20")], "2026-11-14");
    const older = { ...(order(5, "2026-10-01") as object), items: [{ id: 1, name: "Caña", price: 2, quantity: 1, category: "Cervezas" }] } as never;
    store.appendHistory([older]);
    expect(seen.at(-1)).toBe("10:0,5:1");
    // Replaced through the store's own setter, and dropped by a close.
    store.setOrderHistory(store.state.orderHistory.map((o) => (o.id === 5 ? { ...o, items: [] } : o)));
    expect(seen.at(-1)).toBe("10:0,5:0");
    expect(JSON.parse(JSON.stringify(store.state.orderHistory[1]))).toMatchObject({ id: 5, items: [] });
    void store.closeOrder(10);
    expect(seen.at(-1)).toBe("5:0");
    dispose();
  });
});
