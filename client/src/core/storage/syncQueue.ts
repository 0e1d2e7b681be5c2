/**
 * Order writes that could not reach the REST server (storage mode "http").
 * They are kept in local storage under "tpv-velmor-sync-queue", so a reload
 * or a closed tab does not lose a sale, and are sent again in the order they
 * were made once the server answers. An entry leaves the queue only when the
 * server has stored it.
 */
import { success, type AppError, type Result } from "../result";
import type { Order } from "../types";
import type { StorageAdapter } from "./StorageAdapter";

export const SYNC_QUEUE_KEY = "tpv-velmor-sync-queue";

export type QueuedWriteKind = "createOrder" | "updateOrder" | "deleteOrder";

export interface QueuedWrite {
  kind: QueuedWriteKind;
  order: Order;
  /** When the write was first tried, ms since the epoch. */
  queuedAt: number;
}

type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** True when the request never got an answer (no server, no network, time-out), as opposed to the server refusing it. */
export function isUnreachable(error: AppError): boolean {
  return !/^HTTP error! status: \d+/.test(error.message);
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
  push(kind: QueuedWriteKind, order: Order, now: number = Date.now()): Result<void> {
    const next = [...this.entries(), { kind, order, queuedAt: now }];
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
  if (kind === "createOrder") return adapter.updateOrder(order);
  if (kind === "updateOrder" && status === 404) return adapter.createOrder(order);
  if (kind === "deleteOrder" && status === 404) return success();
  return first;
}
