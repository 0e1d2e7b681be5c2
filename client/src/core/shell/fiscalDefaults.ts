/** Fills the fiscal configuration's business data from the installation's holder. */
import { AEAT_CONFIG_KEY } from "../../audit/auditContext";
import type { InstallationConfig } from "../login/installation";

export function applyFiscalDefaults(holder: InstallationConfig["businessHolder"], storage: Storage | undefined = globalThis.localStorage): void {
  try {
    if (!storage) return;
    const text = storage.getItem(AEAT_CONFIG_KEY);
    if (text !== null) {
      let config: Record<string, any>;
      try {
        config = JSON.parse(text);
      } catch {
        // An unreadable configuration is left for the fiscal settings to repair, not overwritten.
        return;
      }
      if (!config || typeof config !== "object" || Array.isArray(config)) return;
      const business = config.businessData && typeof config.businessData === "object" ? config.businessData : {};
      const missingNif = !business.nif;
      const missingName = !business.nombreRazon;
      if (!missingNif && !missingName) return;
      config.businessData = {
        ...business,
        ...(missingNif ? { nif: holder.taxNumber } : {}),
        ...(missingName ? { nombreRazon: holder.name } : {}),
      };
      storage.setItem(AEAT_CONFIG_KEY, JSON.stringify(config));
      return;
    }
    const fresh = {
      businessData: {
        nif: holder.taxNumber,
        nombreRazon: holder.name,
        serieFactura: "VLM",
        // A bar ticket is a simplified invoice; a full one (F1) needs a named customer.
        tipoFactura: "F2",
        descripcionOperacion: "Venta de servicios de hostelería",
      },
      environment: "production",
      mode: "sidecar",
      // Every invoice record must reach AEAT; the switch stays for terminals registering elsewhere.
      autoSendInvoices: true,
    };
    storage.setItem(AEAT_CONFIG_KEY, JSON.stringify(fresh));
  } catch {
    // Storage unavailable: the fiscal screens start from their own defaults.
  }
}
