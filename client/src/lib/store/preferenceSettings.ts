/**
 * The terminal's preferences: each setter puts the value in the state and
 * keeps it in this browser (storage mode at once, the others debounced);
 * changes an administrador makes are recorded in the audit trail.
 */
import type { StorageMode } from "../storage/StorageAdapter";
import { createPreferenceWriter, PREFERENCE_KEYS, type PreferenceWriter } from "./preferences";
import type { StoreCore } from "./storeState";

export function createPreferenceSettings({ state, setState, log, auditWithContext, switchStorage }: StoreCore) {
  const preferences: PreferenceWriter = createPreferenceWriter((key, error) =>
    log.warn(`Failed to save ${key} to localStorage:`, error),
  );

  return {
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
    /**
     * A rate this terminal's administrador just saved in the fiscal configuration. The browser's
     * own store records it here; the server and the desktop host record it with the settings they store.
     */
    setTaxRate(rate: number) {
      if (state.storageMode === "indexeddb") {
        auditWithContext("settings_change", "settings", { operationDetails: "taxRate", oldValues: state.taxRate, newValues: rate });
      }
      setState("taxRate", rate);
    },
    /** The rate the fiscal configuration holds (read, or changed on another terminal). */
    applyTaxRate(rate: number) {
      setState("taxRate", rate);
    },
    setStorageMode(mode: StorageMode) {
      auditWithContext("settings_change", "settings", { operationDetails: "storageMode", oldValues: state.storageMode, newValues: mode });
      switchStorage(mode);
      preferences.writeNow(PREFERENCE_KEYS.storageMode, mode);
    },
    /** Stores pending preference writes at once (the page is going away). */
    flushPreferences: () => preferences.flush(),
  };
}
