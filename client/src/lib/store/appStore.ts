/**
 * The single application store and order engine. Screens read its state and
 * call its operations; orders change nowhere else. Order operations answer a
 * `Result`: opening, completing and closing an order change the state only
 * once the write is stored (or, in storage mode "http" without a server,
 * safely queued); product taps change the state at once and report a failed
 * write so the screen can say so.
 *
 * This file wires the store's parts together behind the one object the
 * screens use; each part lives in its own module beside it.
 */
import { createRoot } from "solid-js";
import { recordAudit } from "../audit/auditService";
import { setAuditStore } from "../audit/auditCommands";
import { resolveStorageMode } from "../storage/mode";
import type { SyncQueue } from "../storage/syncQueue";
import type { StorageAdapter, StorageMode } from "../storage/StorageAdapter";
import { createCatalogueRecords } from "./catalogueRecords";
import { createCustomerRecords } from "./customerRecords";
import { createHistoryWindows } from "./historyWindows";
import { createOfflineQueue } from "./offlineQueue";
import { createOrderCompletion } from "./orderCompletion";
import { createOrderEngine } from "./orderEngine";
import { createOrderLoading } from "./orderLoading";
import { createOrderWriter } from "./orderWriter";
import { createPreferenceSettings } from "./preferenceSettings";
import { createStaffSession } from "./staffSession";
import type { Auditor } from "./storeAudit";
import { createPlainSetters, createSelectedOrder, createStoreCore } from "./storeState";

export type { AppState, ThermalPrinterOptionsLike } from "./storeState";
export type { Auditor } from "./storeAudit";
export type { OrderableItem } from "./orderEngine";
export { completionMethodOf, type CompletionHooks } from "./orderCompletion";
export { OrderErrorCode, type OrderWrite } from "./orderResults";

export interface AppStoreOptions {
  /** Mode at start; defaults to resolveStorageMode(). */
  initialMode?: StorageMode;
  adapterForMode?: (mode: StorageMode) => StorageAdapter;
  audit?: Auditor;
  now?: () => Date;
  random?: () => number;
  /** Order writes waiting for the REST server (storage mode "http"). */
  syncQueue?: SyncQueue;
  /** Pause between attempts to send queued writes, ms. */
  replayIntervalMs?: number;
}

export function createAppStore(options: AppStoreOptions = {}) {
  const core = createStoreCore({
    initialMode: options.initialMode ?? resolveStorageMode(),
    adapterForMode: options.adapterForMode,
    audit: options.audit ?? recordAudit,
    now: options.now,
    random: options.random,
  });
  const selectedOrder = createSelectedOrder(core);
  const queue = createOfflineQueue(core, options);
  const history = createHistoryWindows(core);
  const writer = createOrderWriter(core, queue, history);
  const engine = createOrderEngine(core, writer, history);
  const completion = createOrderCompletion(core, { writer, queue, history, completing: engine.completing });
  const loading = createOrderLoading(core, {
    queue,
    history,
    busyOrders: () => [...writer.ordersInTurn(), ...engine.completing, ...engine.closing, ...queue.ordersReplaying()],
    writtenSince: writer.writtenSince,
  });
  const plain = createPlainSetters(core);
  const staff = createStaffSession(core);
  const catalogue = createCatalogueRecords(core);
  const customers = createCustomerRecords(core);
  const preferences = createPreferenceSettings(core);

  return {
    state: core.state,
    selectedOrder,
    get storageAdapter(): StorageAdapter {
      return core.adapter();
    },
    getAuditContext: core.getAuditContext,
    setUsers: staff.setUsers,
    setSelectedOrderId: plain.setSelectedOrderId,
    setThermalPrinterOptions: plain.setThermalPrinterOptions,
    setTables: plain.setTables,
    setCategories: catalogue.setCategories,
    setProducts: catalogue.setProducts,
    setCustomers: customers.setCustomers,
    refreshCustomers: customers.refreshCustomers,
    setOrderHistory: history.setOrderHistory,
    setBackendConnected: plain.setBackendConnected,
    setUseStockImages: preferences.setUseStockImages,
    setTouchOptimizationsEnabled: preferences.setTouchOptimizationsEnabled,
    setDebugMode: preferences.setDebugMode,
    setAutoOpenCashDrawer: preferences.setAutoOpenCashDrawer,
    setTaxRate: preferences.setTaxRate,
    applyTaxRate: preferences.applyTaxRate,
    setStorageMode: preferences.setStorageMode,
    setSelectedUser: staff.setSelectedUser,
    handleTableChange: engine.handleTableChange,
    addToOrder: engine.addToOrder,
    removeFromOrder: engine.removeFromOrder,
    handleCompleteOrder: completion.handleCompleteOrder,
    setCompletionHooks: completion.setCompletionHooks,
    closeOrder: engine.closeOrder,
    loadOrders: loading.loadOrders,
    appendHistory: history.appendHistory,
    onQueuedWritesStored: queue.onQueuedWritesStored,
    refreshOrders: loading.refreshOrders,
    orderWritesMark: writer.writesMark,
    queuedWrites: queue.queuedWrites,
    pendingWrites: queue.pendingWrites,
    replayQueue: queue.replayQueue,
    addProduct: catalogue.addProduct,
    updateProduct: catalogue.updateProduct,
    deleteProduct: catalogue.deleteProduct,
    addCategory: catalogue.addCategory,
    updateCategory: catalogue.updateCategory,
    deleteCategory: catalogue.deleteCategory,
    addCustomer: customers.addCustomer,
    updateCustomer: customers.updateCustomer,
    deleteCustomer: customers.deleteCustomer,
    flushPreferences: preferences.flushPreferences,
  };
}

export type AppStore = ReturnType<typeof createAppStore>;

let instance: AppStore | null = null;

/** The one store of the page, created on first use inside its own reactive root. */
export function getAppStore(): AppStore {
  if (!instance) {
    instance = createRoot(() => createAppStore());
    const created = instance;
    setAuditStore(() => created.storageAdapter);
    if (typeof window !== "undefined") {
      const store = instance;
      window.addEventListener("pagehide", () => store.flushPreferences());
    }
  }
  return instance;
}
