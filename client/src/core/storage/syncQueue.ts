/**
 * Order writes that could not reach the REST server (storage mode "http").
 * They are kept in local storage under "tpv-velmor-sync-queue", so a reload
 * or a closed tab does not lose a sale, and are sent again in the order they
 * were made once the server answers. An entry leaves the queue only when the
 * server has stored it.
 */
import { success, type AppError, type Result } from "../result";
import type { Order } from "../types";
import { applyOrderChange, type OrderChange } from "../store/orderChanges";
import { orderConflictOf, type StorageAdapter } from "./StorageAdapter";

export const SYNC_QUEUE_KEY = "tpv-velmor-sync-queue";

export type QueuedWriteKind = "createOrder" | "updateOrder" | "deleteOrder";

export interface QueuedWrite {
  kind: QueuedWriteKind;
  order: Order;
  /** When the write was first tried, ms since the epoch. */
  queuedAt: number;
  /** This terminal's own change, applied again when another terminal stored the order meanwhile. */
  change?: OrderChange;
}

type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/**
 * True when the write cannot be stored for now and must wait in the queue:
 * the request never got an answer (no server, no network, time-out), or the
 * server does not know this device (401: revoked or not yet paired; the
 * writes go out once it is paired again). Any other answer is the server
 * refusing the write itself.
 */
export function isUnreachable(error: AppError): boolean {
  const status = /^HTTP error! status: (\d+)/.exec(error.message);
  return !status || status[1] === "401";
}

function statusOf(error: AppError): number | null {
  const match = /^HTTP error! status: (\d+)/.exec(error.message);
  return match ? Number(match[1]) : null;
}

function isQueuedWrite(value: unknown): value is QueuedWrite {
  if (!value || typeof value !== "object") return false;
  const entry = value as Partial<QueuedWrite>;
  return (
    (entry.kind === "createOrder" || entry.kind === "updateOrder" || entry.kind === "deleteOrder") &&
    !!entry.order &&
    typeof entry.order === "object" &&
    typeof entry.order.id === "number"
  );
}

export class SyncQueue {
  constructor(
    private readonly storage: KeyValueStorage | undefined = globalThis.localStorage,
    private readonly key: string = SYNC_QUEUE_KEY,
  ) {}

  /** The queued writes, oldest first; an unreadable queue counts as empty. */
  entries(): QueuedWrite[] {
    try {
      const text = this.storage?.getItem(this.key);
      if (!text) return [];
      const parsed: unknown = JSON.parse(text);
      return Array.isArray(parsed) ? parsed.filter(isQueuedWrite) : [];
    } catch {
      return [];
    }
  }

  get size(): number {
    return this.entries().length;
  }

  /** Appends a write; fails only when local storage refuses it. */
  push(kind: QueuedWriteKind, order: Order, now: number = Date.now(), change?: OrderChange): Result<void> {
    const entry: QueuedWrite = change ? { kind, order, queuedAt: now, change } : { kind, order, queuedAt: now };
    const next = [...this.entries(), entry];
    try {
      this.storage?.setItem(this.key, JSON.stringify(next));
      return success();
    } catch (error) {
      return { ok: false, error: { code: "STORAGE_WRITE_FAILED", message: String(error) } };
    }
  }

  private save(entries: QueuedWrite[]): void {
    try {
      if (entries.length === 0) this.storage?.removeItem(this.key);
      else this.storage?.setItem(this.key, JSON.stringify(entries));
    } catch {
      // Kept in the old form: the entries are still there to be sent again.
    }
  }

  /**
   * Sends the queued writes in order, stopping at the first one the server
   * does not store. Returns the writes stored by this call.
   */
  async replay(adapter: Pick<StorageAdapter, "createOrder" | "updateOrder" | "deleteOrder">): Promise<QueuedWrite[]> {
    const stored: QueuedWrite[] = [];
    for (;;) {
      const [head] = this.entries();
      if (!head) return stored;
      const result = await sendOne(adapter, head);
      if (!result.ok) return stored;
      // Drop exactly the entry sent: others may have been appended meanwhile.
      const rest = this.entries();
      if (rest.length > 0 && rest[0]!.queuedAt === head.queuedAt && rest[0]!.order.id === head.order.id && rest[0]!.kind === head.kind) {
        rest.shift();
      }
      this.save(rest);
      stored.push(head);
    }
  }
}

/**
 * One queued write. A create whose first try did reach the server (its answer
 * was lost) is stored as an update; an update of an order the server never
 * received is stored as a create; a delete of an order the server does not
 * have is done.
 */
async function sendOne(
  adapter: Pick<StorageAdapter, "createOrder" | "updateOrder" | "deleteOrder">,
  entry: QueuedWrite,
): Promise<Result<void>> {
  const { kind, order } = entry;
  const first = await adapter[kind](order);
  if (first.ok || isUnreachable(first.error)) return first;
  const status = statusOf(first.error);
  if (kind === "updateOrder" && status === 409) return sendAgainOver(adapter, entry, first);
  if (kind === "createOrder") return adapter.updateOrder(withoutVersion(order));
  if (kind === "updateOrder" && status === 404) return adapter.createOrder(order);
  if (kind === "deleteOrder" && status === 404) return success();
  return first;
}

function withoutVersion(order: Order): Order {
  const { version: _version, ...rest } = order;
  return rest;
}

/**
 * An update refused because another terminal stored the order since: this
 * terminal's change is applied to the stored order and sent again. A change
 * that no longer applies (the order was charged elsewhere) is done: it must
 * not be charged twice. An entry without its change is sent unconditionally.
 */
async function sendAgainOver(
  adapter: Pick<StorageAdapter, "updateOrder">,
  entry: QueuedWrite,
  refused: Result<void>,
): Promise<Result<void>> {
  if (!entry.change) return adapter.updateOrder(withoutVersion(entry.order));
  let last = refused;
  for (let tries = 0; tries < 8; tries++) {
    const current = last.ok ? null : orderConflictOf(last.error);
    if (!current) return last;
    const rebuilt = applyOrderChange(current, entry.change);
    if (typeof rebuilt === "string") return success();
    last = await adapter.updateOrder(rebuilt);
    if (last.ok) return last;
  }
  return last;
}
