/** Orders read from storage put in place: open ones back at their tables, completed ones in the history. */
import { batch } from "solid-js";
import { unwrap } from "solid-js/store";
import type { Order } from "../types";
import { snapshot, withDerivedTotals } from "./orderRules";
import type { HistoryWindows } from "./historyWindows";
import type { OfflineQueue } from "./offlineQueue";
import type { StoreCore } from "./storeState";

export interface OrderLoadingParts {
  queue: OfflineQueue;
  history: HistoryWindows;
  /** Orders with a write of this terminal running (in turn, being charged, being discarded or sent from the offline queue). */
  busyOrders: () => Iterable<number>;
  /** Orders with a write of this terminal settled after the mark. */
  writtenSince: (mark: number) => Iterable<number>;
}

export function createOrderLoading({ state, setState, findActive }: StoreCore, { queue, history, busyOrders, writtenSince }: OrderLoadingParts) {
  /** Puts the orders read at start-up in place: open ones back at their tables, completed ones in the history. */
  /**
   * `keepBefore`: the orders were read by window (first day of the paid ones
   * read); the history's paid orders dated before it were not read again and
   * stay.
   */
  function loadOrders(stored: readonly Order[], keepBefore?: string) {
    // Writes still waiting for the server are newer than what it answered.
    const byId = new Map(stored.map((o) => [o.id, o] as const));
    if (state.storageMode === "http") {
      for (const entry of queue.syncQueue.entries()) {
        if (entry.kind === "deleteOrder") byId.delete(entry.order.id);
        else byId.set(entry.order.id, entry.order);
      }
    }
    const orders = [...byId.values()];
    const open = orders.filter((o) => o.status === "inProgress").map((o) => withDerivedTotals(snapshot(o)));
    const done = orders.filter((o) => o.status !== "inProgress");
    batch(() => {
      setState("activeOrders", open);
      const older = keepBefore
        ? unwrap(state.orderHistory).filter((o) => o.status === "paid" && o.date < keepBefore && !byId.has(o.id))
        : [];
      history.putHistory([...done, ...older]);
      if (state.selectedOrderId !== null && !open.some((o) => o.id === state.selectedOrderId)) setState("selectedOrderId", null);
    });
  }

  /**
   * Orders read again after another terminal's change. An order with a write
   * of this terminal still running keeps its state here; its write re-applies
   * its change over the stored one. So does an order written after the read
   * was started (`since`, the writer's mark then): the answer may predate that
   * write, and would drop an order just opened, its newest lines or a sale.
   * Such an order not held here is one still being created (it joins when its
   * write answers) or one discarded here: the read does not bring it back.
   */
  function refreshOrders(stored: readonly Order[], keepBefore?: string, since?: number) {
    const mine = new Set<number>(busyOrders());
    if (since !== undefined) for (const id of writtenSince(since)) mine.add(id);
    const byId = new Map(stored.map((o) => [o.id, o] as const));
    for (const id of mine) {
      const active = findActive(id);
      const held = active ? snapshot(active) : unwrap(state.orderHistory).find((o) => o.id === id);
      if (held) byId.set(id, held);
      else byId.delete(id);
    }
    loadOrders([...byId.values()], keepBefore);
  }

  return { loadOrders, refreshOrders };
}
