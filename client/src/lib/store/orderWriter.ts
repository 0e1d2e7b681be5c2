/**
 * Order writes through the active adapter: one order's writes go one at a
 * time, a conflict with another terminal re-applies this terminal's changes
 * over the stored order, and in storage mode "http" a write the server cannot
 * take yet goes to the offline queue.
 */
import { failure, success, type Result } from "../result";
import { StorageErrorCode } from "../errorCodes";
import { isUnreachable, type QueuedWriteKind } from "../storage/syncQueue";
import { orderConflictOf } from "../storage/StorageAdapter";
import type { Order } from "../types";
import { applyOrderChange, applyOrderChanges, type OrderChange } from "./orderChanges";
import { newOrderId, snapshot, withDerivedTotals } from "./orderRules";
import { OrderErrorCode, type OrderWrite } from "./orderResults";
import type { HistoryWindows } from "./historyWindows";
import type { OfflineQueue } from "./offlineQueue";
import type { StoreCore } from "./storeState";

const CONFLICT_RETRIES = 8;
const SETTLED_KEPT = 500;

export type OrderWriter = ReturnType<typeof createOrderWriter>;

export function createOrderWriter(core: StoreCore, queue: OfflineQueue, history: HistoryWindows) {
  const { state, log, findActive, changeActiveOrder } = core;
  const { syncQueue, enqueue } = queue;
  const pendingChanges = new Map<number, OrderChange[]>();
  const orderChains = new Map<number, Promise<unknown>>();
  /**
   * Settled writes are counted, and each order keeps the count of its last
   * one: a read of the orders started before that count may not hold it.
   */
  let writesSettled = 0;
  const lastSettled = new Map<number, number>();

  function noteSettled(orderId: number) {
    lastSettled.delete(orderId);
    lastSettled.set(orderId, ++writesSettled);
    // Only reads still on their way need these; the oldest are long answered.
    if (lastSettled.size > SETTLED_KEPT) lastSettled.delete(lastSettled.keys().next().value!);
  }

  // Queued writes sent once the server is back are this terminal's writes too.
  queue.onQueuedWritesStored((writes) => {
    for (const write of writes) noteSettled(write.order.id);
  });

  /** Runs the writes of one order one after another, in the order they were asked for. */
  function inTurn<T>(orderId: number, task: () => Promise<T>): Promise<T> {
    const previous = orderChains.get(orderId) ?? Promise.resolve();
    const next = previous.then(task, task);
    orderChains.set(orderId, next);
    const forget = () => {
      noteSettled(orderId);
      if (orderChains.get(orderId) === next) orderChains.delete(orderId);
    };
    next.then(forget, forget);
    return next;
  }

  /**
   * Writes an order through the active adapter. In storage mode "http" a write
   * that cannot reach the server, or that would overtake writes still queued,
   * goes to the sync queue and counts as done for the screen.
   *
   * An update names the terminal's own change. Writes of one order go one at
   * a time with the version last stored; when another terminal stored the
   * order meanwhile (conflict), the changes not yet stored are applied to the
   * order it answered and the write is made again. A create whose id exists
   * draws a new id.
   */
  async function writeOrder(kind: QueuedWriteKind, order: Order, change?: OrderChange): Promise<Result<OrderWrite>> {
    if (kind !== "updateOrder" || !change) return inTurn(order.id, () => sendPlain(kind, order));
    const list = pendingChanges.get(order.id) ?? [];
    list.push(change);
    pendingChanges.set(order.id, list);
    return inTurn(order.id, async () => {
      try {
        return await sendUpdate(order, change);
      } finally {
        const rest = pendingChanges.get(order.id) ?? [];
        const at = rest.indexOf(change);
        if (at >= 0) rest.splice(at, 1);
        if (rest.length === 0) pendingChanges.delete(order.id);
      }
    });
  }

  async function attempt(kind: QueuedWriteKind, record: Order): Promise<Result<void>> {
    try {
      return await core.adapter()[kind](record);
    } catch (error) {
      return failure(StorageErrorCode.WriteFailed, String(error));
    }
  }

  async function sendPlain(kind: QueuedWriteKind, order: Order): Promise<Result<OrderWrite>> {
    let record = snapshot(order);
    const queueing = state.storageMode === "http";
    if (queueing && syncQueue.size > 0) return enqueue(kind, record);
    for (let tries = 0; ; tries++) {
      const result = await attempt(kind, record);
      if (result.ok) {
        // The native store starts an order at version 1; the browser's own store keeps none.
        const versioned = kind === "createOrder" && state.storageMode !== "indexeddb";
        // Its turn is named by the first id: a drawn one is noted as written too.
        if (record.id !== order.id) noteSettled(record.id);
        return success({ queued: false, stored: versioned ? { ...record, version: 1 } : record });
      }
      if (kind === "createOrder" && result.error.code === StorageErrorCode.Conflict && tries < CONFLICT_RETRIES) {
        log.warn("Order id taken by another terminal; drawing a new one", { orderId: record.id });
        record = { ...record, id: newOrderId(core.now().getTime(), core.random) };
        continue;
      }
      if (queueing && isUnreachable(result.error)) return enqueue(kind, record);
      log.error(`Order write ${kind} failed`, result.error);
      return failure(result.error.code, result.error.message);
    }
  }

  /** The order to send for a change: the open order as it stands here, with the change applied unless it already is. */
  function recordFor(order: Order, change: OrderChange): Order | string {
    const active = findActive(order.id);
    if (change.kind === "addLine" || change.kind === "removeLine") return snapshot(active ?? order);
    if (change.kind === "assignTable" && !active) return snapshot(order);
    const record = applyOrderChange(snapshot(active ?? order), change);
    // What the completion steps added (the invoice record) is written with the completion.
    if (change.kind === "complete" && typeof record !== "string" && order.aeat) record.aeat = snapshot(order.aeat);
    return record;
  }

  async function sendUpdate(order: Order, change: OrderChange): Promise<Result<OrderWrite>> {
    const queueing = state.storageMode === "http";
    for (let tries = 0; ; tries++) {
      const record = recordFor(order, change);
      if (typeof record === "string") return failure(OrderErrorCode.PaymentRefused, record);
      if (queueing && syncQueue.size > 0) return enqueue("updateOrder", record, change);
      // The order as it stands here already holds every line change asked for so
      // far, also those of writes still waiting their turn: once stored, they
      // must not be applied again over a later conflict.
      const carried = findActive(order.id)
        ? (pendingChanges.get(order.id) ?? []).filter((c) => c.kind === "addLine" || c.kind === "removeLine")
        : [change];
      const result = await attempt("updateOrder", record);
      if (result.ok) {
        markStored(order.id, carried);
        const version = typeof record.version === "number" ? record.version + 1 : undefined;
        if (findActive(order.id)) changeActiveOrder(order.id, (o) => void (o.version = version));
        return success({ queued: false, stored: { ...record, version } });
      }
      const current = orderConflictOf(result.error);
      if (current && tries < CONFLICT_RETRIES) {
        log.warn("Order changed on another terminal; applying this terminal's change again", { orderId: order.id });
        const local = (pendingChanges.get(order.id) ?? []).filter((c) => c.kind !== "complete");
        const rebuilt = applyOrderChanges(current, local);
        if (typeof rebuilt === "string") {
          history.takeCompletedElsewhere(current);
          return failure(OrderErrorCode.AlreadyCompleted, rebuilt);
        }
        if (findActive(order.id)) {
          changeActiveOrder(order.id, (o) => {
            o.items = rebuilt.items;
            o.tableNumber = rebuilt.tableNumber;
            o.version = rebuilt.version;
            withDerivedTotals(o);
          });
        } else {
          order = rebuilt;
        }
        continue;
      }
      if (queueing && isUnreachable(result.error)) return enqueue("updateOrder", record, change);
      log.error("Order write updateOrder failed", result.error);
      return failure(result.error.code, result.error.message);
    }
  }

  /** Changes now held by the store: later conflicts re-apply only the others. */
  function markStored(orderId: number, stored: readonly OrderChange[]) {
    const list = pendingChanges.get(orderId);
    if (!list) return;
    for (const change of stored) {
      const at = list.indexOf(change);
      if (at >= 0) list.splice(at, 1);
    }
  }

  /** Orders with a write still running or waiting its turn. */
  const ordersInTurn = () => orderChains.keys();

  /** Taken before reading the orders: the writes settled after it are newer than that read. */
  const writesMark = () => writesSettled;

  /** Orders with a write settled after the mark. */
  function writtenSince(mark: number): number[] {
    const ids: number[] = [];
    for (const [id, settled] of lastSettled) if (settled > mark) ids.push(id);
    return ids;
  }

  return { inTurn, writeOrder, ordersInTurn, writesMark, writtenSince };
}
