/**
 * Settling an order left for later, from the history: the order is written
 * through the storage adapter first and changes in memory only once stored,
 * with the same audit entries as a payment on the order screen.
 */
import { recordAudit } from "../../audit/auditService";
import type { AuditContext } from "../../audit/auditContext";
import { failure, success, type Result } from "../../core/result";
import { linesUnits, snapshot, ticketPathFor } from "../../core/store/orderRules";
import type { StorageAdapter } from "../../core/storage/StorageAdapter";
import type { Order } from "../../core/types";

/** The part of the application store a settlement touches. */
export interface SettlingStore {
  state: { orderHistory: readonly Order[] };
  readonly storageAdapter: Pick<StorageAdapter, "updateOrder">;
  setOrderHistory(orders: readonly Order[]): void;
  getAuditContext(): AuditContext | null;
}

export type PaymentFields = Pick<Order, "id" | "paymentMethod" | "totalPaid" | "change" | "status">;

export interface SettleOptions {
  audit?: typeof recordAudit;
  now?: () => Date;
}

/** The stored order with the dialog's payment fields laid over it. */
export function settledOrder(base: Order, payment: PaymentFields, now: Date): Order {
  const plain = snapshot(base);
  return {
    ...plain,
    paymentMethod: payment.paymentMethod,
    totalPaid: payment.totalPaid,
    change: payment.change,
    status: payment.status || "paid",
    itemCount: linesUnits(plain.items ?? []),
    ticketPath: ticketPathFor(plain.id, now),
  };
}

export async function settlePendingOrder(store: SettlingStore, payment: PaymentFields, options: SettleOptions = {}): Promise<Result<Order>> {
  const audit = options.audit ?? recordAudit;
  const base = store.state.orderHistory.find((o) => o.id === payment.id);
  if (!base) return failure("ORDER_NOT_FOUND", `Order ${payment.id} is not in the history`);
  if (base.status !== "unpaid") return failure("ORDER_ALREADY_SETTLED", `Order ${payment.id} is ${base.status}`);
  const settled = settledOrder(base as Order, payment, (options.now ?? (() => new Date()))());
  const written = await store.storageAdapter.updateOrder(snapshot(settled));
  if (!written.ok) return written;
  // The whole list is replaced so every reader (dashboard figures included) sees the change.
  store.setOrderHistory(store.state.orderHistory.map((o) => (o.id === settled.id ? settled : o)));
  const context = store.getAuditContext();
  if (context) {
    void audit(context, "order_complete", "order", {
      entityId: settled.id,
      newValues: settled,
      orderId: settled.id,
      paymentMethod: settled.paymentMethod,
    });
    if (settled.paymentMethod) {
      void audit(context, "payment_process", "payment", {
        entityId: settled.id,
        newValues: { total: settled.total, itemCount: settled.itemCount, tableNumber: settled.tableNumber },
        orderId: settled.id,
        paymentMethod: settled.paymentMethod,
      });
    }
  }
  return success(settled);
}
