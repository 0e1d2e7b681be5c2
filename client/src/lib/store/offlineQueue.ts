/**
 * Order writes kept while the REST server is away (storage mode "http"), and
 * the timer that sends them again until it answers.
 */
import { createSignal } from "solid-js";
import { failure, success, type Result } from "../result";
import { SyncQueue, type QueuedWrite, type QueuedWriteKind } from "../storage/syncQueue";
import type { Order } from "../types";
import type { OrderChange } from "./orderChanges";
import type { OrderWrite } from "./orderResults";
import type { StoreCore } from "./storeState";

export interface OfflineQueueOptions {
  syncQueue?: SyncQueue;
  /** Pause between attempts to send queued writes, ms. */
  replayIntervalMs?: number;
}

export type OfflineQueue = ReturnType<typeof createOfflineQueue>;

export function createOfflineQueue(core: StoreCore, options: OfflineQueueOptions) {
  const { state, log } = core;
  const syncQueue = options.syncQueue ?? new SyncQueue();
  /** Order writes waiting for the server (shown as "Sin conexión" with their number). */
  const [pendingWrites, setPendingWrites] = createSignal(syncQueue.size);
  const replayIntervalMs = options.replayIntervalMs ?? 2000;
  const storedListeners = new Set<(writes: QueuedWrite[]) => void>();
  let replayTimer: ReturnType<typeof setTimeout> | undefined;
  let replaying: Promise<void> | null = null;
  /** Orders whose queued writes are being sent: a read of the orders answered meanwhile may predate them. */
  const replayingOrders = new Set<number>();

  function enqueue(kind: QueuedWriteKind, record: Order, change?: OrderChange): Result<OrderWrite> {
    const pushed = syncQueue.push(kind, record, core.now().getTime(), change);
    if (!pushed.ok) return failure(pushed.error.code, pushed.error.message);
    setPendingWrites(syncQueue.size);
    log.warn("Order write queued until the server answers", { kind, orderId: record.id });
    scheduleReplay(0);
    return success({ queued: true, stored: record });
  }

  function scheduleReplay(delay = replayIntervalMs) {
    if (replayTimer !== undefined) return;
    replayTimer = setTimeout(() => {
      replayTimer = undefined;
      void replayQueue();
    }, delay);
  }

  /** Sends the queued writes now; listeners hear of the ones stored. */
  function replayQueue(): Promise<void> {
    replaying ??= (async () => {
      // Yield once, so the finally below clears `replaying` after it was set,
      // even when there is nothing to send.
      await Promise.resolve();
      try {
        if (state.storageMode !== "http" || syncQueue.size === 0) return;
        for (const entry of syncQueue.entries()) replayingOrders.add(entry.order.id);
        const stored = await syncQueue.replay(core.adapter());
        if (stored.length > 0) {
          log.info("Queued order writes stored", { count: stored.length });
          // The open orders go on from the version the store now holds (their next write names it).
          for (const write of stored) {
            if (typeof write.storedVersion === "number" && core.findActive(write.order.id)) {
              core.changeActiveOrder(write.order.id, (o) => void (o.version = write.storedVersion));
            }
          }
          storedListeners.forEach((listener) => listener(stored));
        }
      } finally {
        replayingOrders.clear();
        replaying = null;
        setPendingWrites(syncQueue.size);
        if (state.storageMode === "http" && syncQueue.size > 0) scheduleReplay();
      }
    })();
    return replaying;
  }

  if (state.storageMode === "http" && syncQueue.size > 0) scheduleReplay(0);
  if (typeof window !== "undefined") window.addEventListener("online", () => void replayQueue());

  /** Listens for queued writes that reached the server; returns the way to stop listening. */
  function onQueuedWritesStored(listener: (writes: QueuedWrite[]) => void): () => void {
    storedListeners.add(listener);
    return () => storedListeners.delete(listener);
  }

  /** The queued writes, oldest first (orders not yet on the server). */
  const queuedWrites = () => syncQueue.entries();

  return { syncQueue, pendingWrites, enqueue, replayQueue, onQueuedWritesStored, queuedWrites, ordersReplaying: () => replayingOrders.values() };
}
