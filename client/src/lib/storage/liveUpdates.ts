/**
 * Live changes from tpv-server (storage mode http): the server announces each
 * stored change on /api/events ({kind, action, id}); what changed is read
 * again shortly after, so an order, a product, a category, a user, a customer
 * or the printer options changed on another terminal show here without a
 * reload. A lost stream is opened again (EventSource retries by itself after
 * a network failure; a stream the browser gave up on is opened anew here)
 * and, once back, everything is read again and queued writes are sent.
 * An event stream cannot carry headers: the staff session goes as ?session=
 * and a paired device names itself with ?token=. A stream refused because
 * the device was revoked sends the page to its pairing screen; one refused
 * because the session ended, to its login screen. The shell opens a stream
 * for each session and closes it at logout.
 */
import { apiBaseUrl } from "../config";
import { noticeResponse, sessionHeaders, sessionToken } from "../staff/staffSession";
import { deviceRefused } from "../device/deviceSession";
import { deviceToken, SERVER_INFO_PATH } from "./pageServer";
import { withProductIcons } from "../productIcons";
import { startupWindow, type OrderWindow } from "./orderWindow";
import type { Category, Customer, Order, Product, User } from "../types";
import type { Result } from "../result";

/** The kinds a terminal keeps in memory and reads again when announced. */
export const LIVE_KINDS = ["orders", "products", "categories", "users", "customers", "settings", "fiscal-settings"] as const;
export type LiveKind = (typeof LIVE_KINDS)[number];

export interface LiveStore {
  state: { storageMode: string };
  storageAdapter: {
    getOrders(): Promise<Result<Order[]>>;
    getOrdersWindow?(window: OrderWindow): Promise<Result<Order[]>>;
    getProducts(): Promise<Result<Product[]>>;
    getCategories(): Promise<Result<Category[]>>;
    getUsers(): Promise<Result<User[]>>;
    getCustomers?(): Promise<Result<Customer[]>>;
  };
  /** `since`: the mark taken before the read (orderWritesMark); writes settled after it are newer than the read. */
  refreshOrders(stored: readonly Order[], keepBefore?: string, since?: number): void;
  orderWritesMark?(): number;
  setProducts(products: readonly Product[]): void;
  setCategories(categories: readonly Category[]): void;
  setUsers(users: readonly User[]): void;
  refreshCustomers?(stored: readonly Customer[]): void;
  replayQueue?(): Promise<void>;
}

export interface RereadOptions {
  /** Reads the server's printer options again (kind "settings"). */
  readSettings?: () => Promise<void>;
  /** Whether the logged-in role may read the staff (an administrador); yes unless told. */
  readUsers?: () => boolean;
  /** Reads the bar's fiscal configuration again (kind "fiscal-settings"). */
  readFiscalSettings?: () => Promise<unknown>;
  /** Told of every announcement's kinds as it arrives (the fiscal outbox follows order changes). */
  onAnnounced?: (kinds: readonly LiveKind[]) => void;
}

export interface LiveOptions extends RereadOptions {
  /** Pause between an announcement and the read, so a burst of changes is read once (ms). */
  delayMs?: number;
  /** The page's EventSource; injectable for tests. */
  eventSource?: new (url: string) => EventSource;
  /** Asks whether this device is still paired once the browser gave the stream up. */
  fetch?: typeof fetch;
  /** First pause before opening a stream the browser gave up on (doubles up to 10 s). */
  reopenMs?: number;
}

/** The kinds an announcement asks to read again: its own, or all of them for "all" or an unreadable one. */
export function kindsOf(data: string): LiveKind[] {
  try {
    const kind = (JSON.parse(data) as { kind?: unknown }).kind;
    if (kind === "all") return [...LIVE_KINDS];
    return (LIVE_KINDS as readonly unknown[]).includes(kind) ? [kind as LiveKind] : [];
  } catch {
    return [...LIVE_KINDS];
  }
}

const KEPT_STATUSES = new Set(["paid", "unpaid", "inProgress"]);

/** Reads one kind again and puts it in the store; a failed read leaves the store as it was. */
export async function rereadKind(store: LiveStore, kind: LiveKind, options: RereadOptions = {}): Promise<void> {
  const adapter = store.storageAdapter;
  switch (kind) {
    case "orders": {
      // Only the open orders and the recent history are read again; the older history stays as held.
      const window = adapter.getOrdersWindow ? startupWindow() : null;
      // This terminal's writes that answer while the read is on its way are newer than its answer.
      const since = store.orderWritesMark?.();
      const orders = window ? await adapter.getOrdersWindow!(window) : await adapter.getOrders();
      if (!orders.ok) return;
      const kept = orders.value.filter((o) => KEPT_STATUSES.has(o.status));
      if (since !== undefined) store.refreshOrders(kept, window?.from, since);
      else if (window) store.refreshOrders(kept, window.from);
      else store.refreshOrders(kept);
      return;
    }
    case "products": {
      const products = await adapter.getProducts();
      if (products.ok) store.setProducts(withProductIcons(products.value));
      return;
    }
    case "categories": {
      const categories = await adapter.getCategories();
      if (categories.ok) store.setCategories(categories.value);
      return;
    }
    case "users": {
      if (options.readUsers && !options.readUsers()) return;
      const users = await adapter.getUsers();
      // An empty answer is a store being reset, not a bar without staff: keep who can log in.
      if (users.ok && users.value.length > 0) store.setUsers(users.value);
      return;
    }
    case "customers": {
      if (!adapter.getCustomers || !store.refreshCustomers) return;
      const customers = await adapter.getCustomers();
      if (customers.ok) store.refreshCustomers(customers.value);
      return;
    }
    case "settings":
      await options.readSettings?.().catch(() => undefined);
      return;
    case "fiscal-settings":
      await options.readFiscalSettings?.().catch(() => undefined);
      return;
  }
}

/** The event stream's address with the session and the device token it cannot send as headers. */
export function eventsUrl(base: string, session: string | null, device: string | null): string {
  const query: string[] = [];
  if (session) query.push(`session=${encodeURIComponent(session)}`);
  if (device) query.push(`token=${encodeURIComponent(device)}`);
  return `${base}/api/events${query.length > 0 ? `?${query.join("&")}` : ""}`;
}

export function startLiveUpdates(store: LiveStore, options: LiveOptions = {}): () => void {
  const Source = options.eventSource ?? (typeof EventSource === "undefined" ? undefined : EventSource);
  if (!Source || store.state.storageMode !== "http") return () => {};
  const delayMs = options.delayMs ?? 150;
  const fetchImpl = options.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => globalThis.fetch(input, init));
  const wanted = new Set<LiveKind>();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let reopenTimer: ReturnType<typeof setTimeout> | undefined;
  let reopenMs = options.reopenMs ?? 1000;
  let source: EventSource | null = null;
  let lost = false;
  let stopped = false;

  const reread = (kinds: readonly LiveKind[]) => {
    for (const kind of kinds) wanted.add(kind);
    if (wanted.size === 0) return;
    timer ??= setTimeout(async () => {
      timer = undefined;
      const kindsNow = [...wanted];
      wanted.clear();
      for (const kind of kindsNow) await rereadKind(store, kind, options);
    }, delayMs);
  };

  /**
   * The browser gave the stream up (an error answer): is the device still
   * paired, is the session still open? Then open it again.
   */
  const reopenLater = () => {
    if (stopped || reopenTimer !== undefined) return;
    reopenTimer = setTimeout(async () => {
      reopenTimer = undefined;
      if (stopped) return;
      if (deviceToken()) {
        try {
          const response = await fetchImpl(`${apiBaseUrl()}${SERVER_INFO_PATH}`, { cache: "no-store" });
          const info = (await response.json()) as { role?: unknown };
          if (info?.role === "unpaired") {
            deviceRefused();
            return;
          }
        } catch {
          // Server still away: try again later.
        }
      }
      const session = sessionToken();
      if (session) {
        try {
          const response = await fetchImpl(`${apiBaseUrl()}/api/session`, { cache: "no-store", headers: sessionHeaders(null, session) });
          await noticeResponse(response, session);
        } catch {
          // Server still away: try again later.
        }
        if (stopped || sessionToken() !== session) return;
      }
      reopenMs = Math.min(reopenMs * 2, 10000);
      open();
    }, reopenMs);
  };

  const open = () => {
    if (stopped) return;
    const stream = new Source(eventsUrl(apiBaseUrl(), sessionToken(), deviceToken()));
    source = stream;
    stream.addEventListener("change", (event) => {
      const kinds = kindsOf((event as MessageEvent<string>).data);
      options.onAnnounced?.(kinds);
      reread(kinds);
    });
    stream.onerror = () => {
      lost = true;
      // CLOSED: the browser will not retry (an error status, such as 401 or 503).
      if (stream.readyState === 2) {
        stream.close();
        reopenLater();
      }
    };
    stream.onopen = () => {
      reopenMs = options.reopenMs ?? 1000;
      if (lost) {
        reread(LIVE_KINDS);
        void store.replayQueue?.();
      }
      lost = false;
    };
  };

  open();
  return () => {
    stopped = true;
    source?.close();
    if (timer !== undefined) clearTimeout(timer);
    if (reopenTimer !== undefined) clearTimeout(reopenTimer);
  };
}
