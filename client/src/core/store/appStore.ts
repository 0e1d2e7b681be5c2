/**
 * The single application store and order engine. Screens read its state and
 * call its operations; orders change nowhere else. For orders the in-memory
 * state is authoritative: a failed write never undoes a change.
 */
import { batch, createRoot, createSignal } from "solid-js";
import { createStore, produce, reconcile, type SetStoreFunction } from "solid-js/store";
import { recordAudit, type AuditDetails, type AuditEntityType, type AuditOperationType } from "../../audit/auditService";
import { readBusinessNif, type AuditContext } from "../../audit/auditContext";
import { componentLoggers } from "../../settings/logger";
import { AppConfig } from "../config";
import { success, type Result } from "../result";
import { adapterForMode, resolveStorageMode } from "../storage/mode";
import type { StorageAdapter, StorageMode } from "../storage/StorageAdapter";
import type { Category, Customer, Order, OrderItem, Product, Table, User } from "../types";
import { createNewOrder, linesTotal, linesUnits, snapshot, ticketPathFor } from "./orderRules";
import { createPreferenceWriter, PREFERENCE_KEYS, readFlag, readNumber, type PreferenceWriter } from "./preferences";

/** Printer options are owned by the ticket printing module; the store only holds them. */
export type ThermalPrinterOptionsLike = Record<string, unknown>;

export interface AppState {
  users: User[];
  selectedUser: User | null;
  selectedOrderId: number | null;
  selectedOrder: Order | null;
  thermalPrinterOptions: ThermalPrinterOptionsLike | null;
  tables: Table[];
  categories: Category[];
  products: Product[];
  customers: Customer[];
  storageMode: StorageMode;
  useStockImages: boolean;
  debugMode: boolean;
  isBackendConnected: boolean;
  orderHistory: Order[];
  activeOrders: Order[];
  paymentMethod: string;
  cashAmount: string;
  showTicketDialog: boolean;
  recentProducts: Product[];
  touchOptimizationsEnabled: boolean;
  autoOpenCashDrawer: boolean;
  taxRate: number;
}

/** What the order-taking screen may pass to addToOrder: a catalogue product or an order line. */
export type OrderableItem = Pick<Product, "id" | "name" | "price"> & { category?: string | null; quantity?: number };

export type Auditor = (
  context: AuditContext,
  operationType: AuditOperationType,
  entityType: AuditEntityType,
  details?: AuditDetails,
) => unknown;

export interface AppStoreOptions {
  /** Mode at start; defaults to resolveStorageMode(). */
  initialMode?: StorageMode;
  adapterForMode?: (mode: StorageMode) => StorageAdapter;
  audit?: Auditor;
  now?: () => Date;
  random?: () => number;
}

function dedupeById<T extends { id: number }>(list: readonly T[]): T[] {
  const seen = new Set<number>();
  const kept: T[] = [];
  for (const entry of list) {
    if (seen.has(entry.id)) continue;
    seen.add(entry.id);
    kept.push(entry);
  }
  return kept;
}

export function createAppStore(options: AppStoreOptions = {}) {
  const log = componentLoggers.Store;
  const audit: Auditor = options.audit ?? recordAudit;
  const now = options.now ?? (() => new Date());
  const random = options.random ?? Math.random;
  const pickAdapter = options.adapterForMode ?? ((mode: StorageMode) => adapterForMode(mode));
  const initialMode = options.initialMode ?? resolveStorageMode();

  const [state, setState] = createStore<AppState>({
    users: [],
    selectedUser: null,
    selectedOrderId: null,
    selectedOrder: null,
    thermalPrinterOptions: null,
    tables: [],
    categories: [],
    products: [],
    customers: [],
    storageMode: initialMode,
    useStockImages: readFlag(PREFERENCE_KEYS.useStockImages, true),
    debugMode: AppConfig.debug.enabled,
    isBackendConnected: false,
    orderHistory: [],
    activeOrders: [],
    paymentMethod: "efectivo",
    cashAmount: "",
    showTicketDialog: false,
    recentProducts: [],
    touchOptimizationsEnabled: false,
    autoOpenCashDrawer: readFlag(PREFERENCE_KEYS.autoOpenCashDrawer, false),
    taxRate: readNumber(PREFERENCE_KEYS.taxRate, 21),
  });
  const [adapter, setAdapter] = createSignal<StorageAdapter>(pickAdapter(initialMode));
  const preferences: PreferenceWriter = createPreferenceWriter((key, error) =>
    log.warn(`Failed to save ${key} to localStorage:`, error),
  );

  const findActive = (orderId: number) => state.activeOrders.find((o) => o.id === orderId);

  function getAuditContext(): AuditContext | null {
    const user = state.selectedUser;
    if (!user) return null;
    const businessNif = readBusinessNif();
    if (!businessNif) return null;
    return { userId: user.id, userName: user.name, businessNif };
  }

  /** Audit entries other than logins need a user and a business NIF. */
  function auditWithContext(operationType: AuditOperationType, entityType: AuditEntityType, details?: AuditDetails) {
    const context = getAuditContext();
    if (!context) return;
    void audit(context, operationType, entityType, details);
  }

  /**
   * Puts a different object in a field. Solid merges an object into the one it
   * replaces, which would overwrite the previous order (still in activeOrders)
   * with the new one's fields; clearing first makes it a true replacement.
   */
  function replaceField<K extends "selectedOrder" | "selectedUser" | "thermalPrinterOptions">(key: K, value: AppState[K]) {
    batch(() => {
      (setState as (k: K, v: null) => void)(key, null);
      if (value !== null) (setState as (k: K, v: AppState[K]) => void)(key, value);
    });
  }

  /** Applies a change to one active order in place, so only readers of changed fields update. */
  function changeActiveOrder(orderId: number, change: (order: Order) => void) {
    (setState as SetStoreFunction<AppState>)("activeOrders", (o) => o.id === orderId, produce(change));
  }

  // ---- plain setters -------------------------------------------------------

  const setters = {
    setUsers: (users: readonly User[]) => setState("users", [...users]),
    setSelectedOrder: (order: Order | null) => replaceField("selectedOrder", order),
    setSelectedOrderId: (orderId: number | null) =>
      batch(() => {
        setState("selectedOrderId", orderId);
        replaceField("selectedOrder", orderId === null ? null : (findActive(orderId) ?? null));
      }),
    setThermalPrinterOptions: (options: ThermalPrinterOptionsLike | null) => replaceField("thermalPrinterOptions", options),
    setTables: (tables: readonly Table[]) => setState("tables", [...tables]),
    setCategories: (categories: readonly Category[]) => setState("categories", [...categories]),
    setProducts: (products: readonly Product[]) => setState("products", dedupeById(products)),
    setCustomers: (customers: readonly Customer[]) => setState("customers", dedupeById(customers)),
    setOrderHistory: (orders: readonly Order[]) => setState("orderHistory", [...orders]),
    setRecentProducts: (products: readonly Product[]) => setState("recentProducts", [...products]),
    setPaymentMethod: (method: string) => setState("paymentMethod", method),
    setCashAmount: (amount: string) => setState("cashAmount", amount),
    setShowTicketDialog: (open: boolean) => setState("showTicketDialog", open),
    setBackendConnected: (connected: boolean) => setState("isBackendConnected", connected),
    setUseStockImages(enabled: boolean) {
      setState("useStockImages", enabled);
      preferences.write(PREFERENCE_KEYS.useStockImages, String(enabled));
    },
    setTouchOptimizationsEnabled(enabled: boolean) {
      setState("touchOptimizationsEnabled", enabled);
      preferences.write(PREFERENCE_KEYS.touchOptimizations, String(enabled));
    },
    setDebugMode(enabled: boolean) {
      setState("debugMode", enabled);
      preferences.write(PREFERENCE_KEYS.debugMode, String(enabled));
    },
    setAutoOpenCashDrawer(enabled: boolean) {
      auditWithContext("settings_change", "settings", {
        operationDetails: "autoOpenCashDrawer",
        oldValues: state.autoOpenCashDrawer,
        newValues: enabled,
      });
      setState("autoOpenCashDrawer", enabled);
      preferences.write(PREFERENCE_KEYS.autoOpenCashDrawer, String(enabled));
    },
    setTaxRate(rate: number) {
      auditWithContext("settings_change", "settings", { operationDetails: "taxRate", oldValues: state.taxRate, newValues: rate });
      setState("taxRate", rate);
      preferences.write(PREFERENCE_KEYS.taxRate, String(rate));
    },
    setStorageMode(mode: StorageMode) {
      auditWithContext("settings_change", "settings", { operationDetails: "storageMode", oldValues: state.storageMode, newValues: mode });
      batch(() => {
        setState("storageMode", mode);
        setAdapter(() => pickAdapter(mode));
      });
      preferences.writeNow(PREFERENCE_KEYS.storageMode, mode);
    },
  };

  // ---- login ---------------------------------------------------------------

  function setSelectedUser(user: User | null) {
    if (user) {
      void audit({ userId: user.id, userName: user.name, businessNif: readBusinessNif() }, "login", "session", { success: true });
      replaceField("selectedUser", { ...user });
      return;
    }
    auditWithContext("logout", "session");
    replaceField("selectedUser", null);
  }

  // ---- order engine --------------------------------------------------------

  async function handleTableChange(tableId: number): Promise<void> {
    log.debug("Changing to table", { tableId });
    const existing = state.activeOrders.find(
      (o) => o.tableNumber === tableId && o.status === "inProgress" && o.items.length > 0,
    );
    if (existing) {
      log.debug("Found existing active order", { orderId: existing.id, tableId });
      setters.setSelectedOrderId(existing.id);
      return;
    }

    const empty = state.activeOrders.find((o) => o.items.length === 0 && (o.tableNumber === 0 || o.tableNumber == null));
    if (empty) {
      log.debug("Assigning empty order to table", { orderId: empty.id, tableId });
      const moved: Order = { ...snapshot(empty), tableNumber: tableId };
      try {
        await adapter().updateOrder(snapshot(moved));
      } catch (error) {
        log.error("Error updating empty order", error);
        return;
      }
      batch(() => {
        setState("activeOrders", (o) => o.id === moved.id, moved);
        setState("selectedOrderId", moved.id);
        replaceField("selectedOrder", findActive(moved.id) ?? null);
      });
      auditWithContext("table_assign", "table", { entityId: tableId, tableNumber: tableId, orderId: moved.id });
      return;
    }

    log.debug("Creating new order for table", { tableId });
    const order = createNewOrder(tableId, now(), random);
    try {
      await adapter().createOrder(snapshot(order));
    } catch (error) {
      log.error("Error creating new order", error);
      return;
    }
    batch(() => {
      setState("activeOrders", state.activeOrders.length, order);
      setState("selectedOrderId", order.id);
      replaceField("selectedOrder", findActive(order.id) ?? null);
    });
    auditWithContext("order_create", "order", { entityId: order.id, newValues: order, orderId: order.id, tableNumber: tableId });
    auditWithContext("table_assign", "table", { entityId: tableId, tableNumber: tableId, orderId: order.id });
  }

  async function addToOrder(orderId: number, item: OrderableItem): Promise<void> {
    if (!findActive(orderId)) return;
    // A product without a usable price would turn the order's total into NaN for good.
    if (typeof item.price !== "number" || !Number.isFinite(item.price)) {
      log.warn("Ignoring item without a valid price", { orderId, itemId: item.id });
      return;
    }
    changeActiveOrder(orderId, (order) => {
      const line = order.items.find((l) => l.id === item.id);
      if (line) {
        line.quantity += 1;
      } else {
        const added: OrderItem = {
          id: item.id,
          name: item.name,
          price: item.price,
          quantity: typeof item.quantity === "number" ? item.quantity : 1,
          category: item.category ?? null,
        };
        order.items.push(added);
      }
      order.itemCount += 1;
      order.total += item.price;
    });
    const written = snapshot(findActive(orderId));
    if (!written) return;
    await adapter().updateOrder(written);
    auditWithContext("order_update", "order", { entityId: orderId, newValues: written, orderId });
  }

  async function removeFromOrder(orderId: number, productId: number): Promise<void> {
    log.debug("Removing product from order", { orderId, productId });
    if (!findActive(orderId)) return;
    changeActiveOrder(orderId, (order) => {
      const index = order.items.findIndex((l) => l.id === productId);
      if (index >= 0) {
        const line = order.items[index]!;
        log.debug("Current item before removal", { name: line.name, quantity: line.quantity, price: line.price });
        if (line.quantity > 1) line.quantity -= 1;
        else order.items.splice(index, 1);
      }
      order.total = linesTotal(order.items);
      order.itemCount = linesUnits(order.items);
      log.debug("Order totals after removal", { total: order.total, itemCount: order.itemCount });
    });
    const written = snapshot(findActive(orderId));
    if (!written) return;
    try {
      await adapter().updateOrder(written);
    } catch (error) {
      log.error("Error updating order", error);
      return;
    }
    auditWithContext("order_update", "order", { entityId: orderId, newValues: written, orderId });
  }

  async function handleCompleteOrder(order: Order): Promise<void> {
    const base = snapshot(findActive(order.id) ?? order);
    const completed: Order = {
      ...base,
      paymentMethod: order.paymentMethod,
      totalPaid: order.totalPaid,
      change: order.change,
      status: order.status || "paid",
      itemCount: linesUnits(base.items ?? []),
      ticketPath: ticketPathFor(base.id, now()),
    };
    await adapter().updateOrder(snapshot(completed));
    batch(() => {
      setState("orderHistory", state.orderHistory.length, completed);
      setState("activeOrders", (list) => list.filter((o) => o.id !== completed.id));
      setState("paymentMethod", "efectivo");
      setState("cashAmount", "");
      setState("showTicketDialog", false);
      setState("selectedOrderId", null);
    });
    auditWithContext("order_complete", "order", {
      entityId: completed.id,
      newValues: completed,
      orderId: completed.id,
      paymentMethod: completed.paymentMethod,
    });
    if (completed.paymentMethod) {
      auditWithContext("payment_process", "payment", {
        entityId: completed.id,
        newValues: { total: completed.total, itemCount: completed.itemCount, tableNumber: completed.tableNumber },
        orderId: completed.id,
        paymentMethod: completed.paymentMethod,
      });
    }
  }

  async function closeOrder(orderId: number): Promise<void> {
    const active = findActive(orderId);
    if (active) await adapter().deleteOrder(snapshot(active));
    batch(() => {
      setState("activeOrders", (list) => list.filter((o) => o.id !== orderId));
      setState("orderHistory", (list) => list.filter((o) => o.id !== orderId));
      if (state.selectedOrderId === orderId) {
        setState("selectedOrderId", null);
        replaceField("selectedOrder", null);
      }
    });
    auditWithContext("order_cancel", "order", { entityId: orderId, operationDetails: "Order closed", orderId });
  }

  // ---- catalogue -----------------------------------------------------------

  async function catalogueWrite(
    write: () => Promise<Result<void>>,
    operationType: AuditOperationType,
    entityType: "product" | "category",
    details: AuditDetails,
  ): Promise<Result<void>> {
    const result = await write();
    if (result.ok) auditWithContext(operationType, entityType, details);
    return result;
  }

  const catalogue = {
    addProduct: (product: Product) =>
      catalogueWrite(() => adapter().createProduct(snapshot(product)), "product_create", "product", {
        entityId: product.id,
        newValues: product,
      }),
    updateProduct(product: Product) {
      const previous = state.products.find((p) => p.id === product.id);
      const oldValues = previous ? snapshot(previous) : undefined;
      return catalogueWrite(() => adapter().updateProduct(snapshot(product)), "product_update", "product", {
        entityId: product.id,
        oldValues,
        newValues: product,
      });
    },
    deleteProduct: (product: Product) =>
      catalogueWrite(() => adapter().deleteProduct(snapshot(product)), "product_delete", "product", {
        entityId: product.id,
        oldValues: product,
      }),
    addCategory: (category: Category) =>
      catalogueWrite(() => adapter().createCategory(snapshot(category)), "category_create", "category", {
        entityId: category.id,
        newValues: category,
      }),
    updateCategory(category: Category) {
      const previous = state.categories.find((c) => c.id === category.id);
      const oldValues = previous ? snapshot(previous) : undefined;
      return catalogueWrite(() => adapter().updateCategory(snapshot(category)), "category_update", "category", {
        entityId: category.id,
        oldValues,
        newValues: category,
      });
    },
    deleteCategory: (category: Category) =>
      catalogueWrite(() => adapter().deleteCategory(snapshot(category)), "category_delete", "category", {
        entityId: category.id,
        oldValues: category,
      }),
  };

  // ---- customers (memory only unless the adapter can store them) -------------

  const customers = {
    async addCustomer(customer: Customer): Promise<Result<void>> {
      const create = adapter().createCustomer;
      if (create) {
        const result = await create.call(adapter(), snapshot(customer));
        if (!result.ok) return result;
        auditWithContext("user_create", "user", { entityId: customer.id, newValues: customer });
      }
      setState("customers", state.customers.length, { ...customer });
      return success();
    },
    async updateCustomer(customer: Customer): Promise<Result<void>> {
      const update = adapter().updateCustomer;
      const previous = state.customers.find((c) => c.id === customer.id);
      if (update) {
        const result = await update.call(adapter(), snapshot(customer));
        if (!result.ok) return result;
        auditWithContext("user_update", "user", {
          entityId: customer.id,
          oldValues: previous ? snapshot(previous) : undefined,
          newValues: customer,
        });
      }
      setState("customers", (c) => c.id === customer.id, reconcile({ ...customer }));
      return success();
    },
    async deleteCustomer(customerId: number): Promise<Result<void>> {
      const remove = adapter().deleteCustomer;
      const previous = state.customers.find((c) => c.id === customerId);
      if (remove && previous) {
        const result = await remove.call(adapter(), snapshot(previous));
        if (!result.ok) return result;
        auditWithContext("user_delete", "user", { entityId: customerId, oldValues: snapshot(previous) });
      }
      setState("customers", (list) => list.filter((c) => c.id !== customerId));
      return success();
    },
  };

  return {
    state,
    get storageAdapter(): StorageAdapter {
      return adapter();
    },
    getAuditContext,
    ...setters,
    setSelectedUser,
    handleTableChange,
    addToOrder,
    removeFromOrder,
    handleCompleteOrder,
    closeOrder,
    ...catalogue,
    ...customers,
    /** Stores pending preference writes at once (the page is going away). */
    flushPreferences: () => preferences.flush(),
  };
}

export type AppStore = ReturnType<typeof createAppStore>;

let instance: AppStore | null = null;

/** The one store of the page, created on first use inside its own reactive root. */
export function getAppStore(): AppStore {
  if (!instance) {
    instance = createRoot(() => createAppStore());
    if (typeof window !== "undefined") {
      const store = instance;
      window.addEventListener("pagehide", () => store.flushPreferences());
    }
  }
  return instance;
}
