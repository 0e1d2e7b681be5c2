/**
 * Live changes from tpv-server (storage mode http): the server announces each
 * stored change on /api/events; the orders are read again shortly after, so
 * an order opened or charged on another terminal shows here without a reload.
 * A lost stream reconnects by itself (EventSource) and everything is read
 * again once it is back. A paired device names itself with ?token=, since an
 * event stream cannot carry headers.
 */
import { apiBaseUrl } from "../config";
import { deviceToken } from "../storage/pageServer";
import type { Order } from "../types";
import type { Result } from "../result";

export interface LiveStore {
  state: { storageMode: string };
  storageAdapter: { getOrders(): Promise<Result<Order[]>> };
  refreshOrders(stored: readonly Order[]): void;
}

export function startLiveUpdates(store: LiveStore, delayMs = 150): () => void {
  if (typeof EventSource === "undefined" || store.state.storageMode !== "http") return () => {};
  const token = deviceToken();
  const source = new EventSource(`${apiBaseUrl()}/api/events${token ? `?token=${encodeURIComponent(token)}` : ""}`);
  let timer: ReturnType<typeof setTimeout> | undefined;
  let lost = false;
  const reread = () => {
    timer ??= setTimeout(async () => {
      timer = undefined;
      const orders = await store.storageAdapter.getOrders();
      if (orders.ok) store.refreshOrders(orders.value.filter((o) => o.status === "paid" || o.status === "unpaid" || o.status === "inProgress"));
    }, delayMs);
  };
  source.addEventListener("change", (event) => {
    try {
      const kind = (JSON.parse((event as MessageEvent<string>).data) as { kind?: string }).kind;
      if (kind === "orders" || kind === "all") reread();
    } catch {
      reread();
    }
  });
  source.onerror = () => {
    lost = true;
  };
  source.onopen = () => {
    if (lost) reread();
    lost = false;
  };
  return () => {
    source.close();
    if (timer !== undefined) clearTimeout(timer);
  };
}
