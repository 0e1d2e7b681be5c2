/**
 * The store's state of every domain, the storage adapter it writes through
 * (switched with the storage mode) and the helpers every part of the store
 * shares to read and change it.
 */
import { batch, createMemo, createSignal } from "solid-js";
import { createStore, produce, type SetStoreFunction } from "solid-js/store";
import { componentLoggers } from "../log/logger";
import { AppConfig } from "../config";
import { adapterForMode } from "../storage/mode";
import type { StorageAdapter, StorageMode } from "../storage/StorageAdapter";
import type { Category, Customer, Order, Product, Table, User } from "../types";
import { PREFERENCE_KEYS, readFlag } from "./preferences";
import { createStoreAudit, type Auditor, type StoreAudit } from "./storeAudit";

/** Printer options are owned by the ticket printing module; the store only holds them. */
export type ThermalPrinterOptionsLike = Record<string, unknown>;

export interface AppState {
  users: User[];
  selectedUser: User | null;
  selectedOrderId: number | null;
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
  touchOptimizationsEnabled: boolean;
  autoOpenCashDrawer: boolean;
  taxRate: number;
}

export interface StoreCoreOptions {
  initialMode: StorageMode;
  adapterForMode?: (mode: StorageMode) => StorageAdapter;
  audit: Auditor;
  now?: () => Date;
  random?: () => number;
}

/** What the parts of the store share: the state, the adapter, the clock and the audit trail. */
export interface StoreCore extends StoreAudit {
  state: AppState;
  setState: SetStoreFunction<AppState>;
  adapter: () => StorageAdapter;
  /** Puts the storage mode and its adapter in place together. */
  switchStorage(mode: StorageMode): void;
  log: typeof componentLoggers.Store;
  audit: Auditor;
  now: () => Date;
  random: () => number;
  findActive(orderId: number): Order | undefined;
  /** Applies a change to one active order in place, so only readers of changed fields update. */
  changeActiveOrder(orderId: number, change: (order: Order) => void): void;
  replaceField<K extends "selectedUser" | "thermalPrinterOptions">(key: K, value: AppState[K]): void;
}

export function createStoreCore(options: StoreCoreOptions): StoreCore {
  const pickAdapter = options.adapterForMode ?? ((mode: StorageMode) => adapterForMode(mode));
  const [state, setState] = createStore<AppState>({
    users: [],
    selectedUser: null,
    selectedOrderId: null,
    thermalPrinterOptions: null,
    tables: [],
    categories: [],
    products: [],
    customers: [],
    storageMode: options.initialMode,
    // Off unless the owner turns them on: a tile shows its category's look, never a photo of another brand.
    useStockImages: readFlag(PREFERENCE_KEYS.useStockImages, false),
    debugMode: AppConfig.debug.enabled,
    isBackendConnected: false,
    orderHistory: [],
    activeOrders: [],
    touchOptimizationsEnabled: false,
    autoOpenCashDrawer: readFlag(PREFERENCE_KEYS.autoOpenCashDrawer, false),
    // The bar's fiscal configuration sets it once read (applyTaxRate); nothing of it is kept in this browser.
    taxRate: 21,
  });
  const [adapter, setAdapter] = createSignal<StorageAdapter>(pickAdapter(options.initialMode));

  /**
   * Puts a different object in a field. Solid merges an object into the one it
   * replaces, which would overwrite the previous object (still held by its
   * owner) with the new one's fields; clearing first makes it a true replacement.
   */
  function replaceField<K extends "selectedUser" | "thermalPrinterOptions">(key: K, value: AppState[K]) {
    batch(() => {
      (setState as (k: K, v: null) => void)(key, null);
      if (value !== null) (setState as (k: K, v: AppState[K]) => void)(key, value);
    });
  }

  return {
    state,
    setState,
    adapter,
    switchStorage(mode) {
      batch(() => {
        setState("storageMode", mode);
        setAdapter(() => pickAdapter(mode));
      });
    },
    log: componentLoggers.Store,
    audit: options.audit,
    now: options.now ?? (() => new Date()),
    random: options.random ?? Math.random,
    findActive: (orderId) => state.activeOrders.find((o) => o.id === orderId),
    changeActiveOrder(orderId, change) {
      setState("activeOrders", (o) => o.id === orderId, produce(change));
    },
    replaceField,
    ...createStoreAudit(state, options.audit),
  };
}

/** The open order the till works on: the active order with the selected id, if it is still open. */
export function createSelectedOrder(core: StoreCore) {
  return createMemo<Order | null>(() => {
    const id = core.state.selectedOrderId;
    return id === null ? null : (core.findActive(id) ?? null);
  });
}

/** Setters of fields no other part of the store owns. */
export function createPlainSetters({ setState, replaceField }: StoreCore) {
  return {
    setSelectedOrderId: (orderId: number | null) => setState("selectedOrderId", orderId),
    setThermalPrinterOptions: (options: ThermalPrinterOptionsLike | null) => replaceField("thermalPrinterOptions", options),
    setTables: (tables: readonly Table[]) => setState("tables", [...tables]),
    setBackendConnected: (connected: boolean) => setState("isBackendConnected", connected),
  };
}
