/**
 * Where an order's invoice record lives: the store's history in memory and
 * the order in storage (its `aeat` field), replaced whole on each change.
 */
import { getAppStore } from "../core/store/appStore";
import type { AeatInvoiceState, Order } from "../core/types";
import { LocalInvoiceCounter, StoreInvoiceCounter, type InvoiceCounter, type InvoiceCounterSource } from "./invoiceBuilder";

export interface InvoiceStoreAccess {
  history(): readonly Order[];
  setHistory(orders: Order[]): void;
  writeOrder(order: Order): Promise<unknown>;
  taxRate(): number;
  counter(): InvoiceCounter;
}

function plain<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

/** The application store, and the counter its storage mode calls for. */
export function appStoreAccess(): InvoiceStoreAccess {
  const store = getAppStore();
  return {
    history: () => store.state.orderHistory,
    setHistory: (orders) => store.setOrderHistory(orders),
    writeOrder: (order) => store.storageAdapter.updateOrder(order),
    taxRate: () => store.state.taxRate,
    counter: () => {
      const adapter = store.storageAdapter as Partial<InvoiceCounterSource>;
      if (store.state.storageMode !== "indexeddb" && typeof adapter.nextInvoiceNumber === "function") {
        return new StoreInvoiceCounter(adapter as InvoiceCounterSource);
      }
      return new LocalInvoiceCounter();
    },
  };
}

/** Lays the record over the history's copy of the order, writes it and returns it. */
export async function saveInvoiceRecord(access: InvoiceStoreAccess, order: Order, aeat: AeatInvoiceState): Promise<Order> {
  const history = access.history();
  const current = history.find((o) => o.id === order.id);
  const updated: Order = { ...plain(current ?? order), aeat: plain(aeat) };
  // The other orders are passed back as held: copying a year of them on every invoice would stall the screen.
  access.setHistory(current ? history.map((o) => (o.id === order.id ? updated : o)) : [...history, updated]);
  try {
    await access.writeOrder(plain(updated));
  } catch {
    // the in-memory history holds the record; storage failures of orders are not reported
  }
  return updated;
}
