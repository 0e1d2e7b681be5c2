/** The fiscal configuration: its record, defaults and persistence in local storage. */
import { AEAT_CONFIG_KEY } from "../audit/auditContext";
import { AppConfig } from "../core/config";
import { pageServerOrigin } from "../core/storage/pageServer";

export type AEATMode = "disabled" | "external" | "sidecar";
export type AEATEnvironment = "test" | "production";

export interface AEATBusinessData {
  nif: string;
  nombreRazon: string;
  serieFactura: string;
  tipoFactura: "F1" | "F2" | string;
  descripcionOperacion: string;
}

export interface AEATConfig {
  mode: AEATMode;
  environment: AEATEnvironment;
  sidecarPort: number;
  externalUrl?: string;
  businessData: AEATBusinessData;
  autoStartSidecar: boolean;
  autoSendInvoices: boolean;
  requestTimeout: number;
  [key: string]: unknown;
}

export { AEAT_CONFIG_KEY };

export function defaultAEATConfig(): AEATConfig {
  return {
    mode: "disabled",
    environment: "test",
    sidecarPort: AppConfig.aeat.port,
    businessData: {
      nif: "",
      nombreRazon: "",
      serieFactura: "TPV-",
      tipoFactura: "F1",
      descripcionOperacion: "Venta TPV",
    },
    autoStartSidecar: false,
    autoSendInvoices: false,
    requestTimeout: AppConfig.aeat.timeout,
  };
}

/**
 * The bridge address offered for mode "external": a page served by
 * tpv-server reaches its machine's bridge through the same origin
 * ("/api/aeat", which also works from a paired tablet); otherwise the
 * bridge's own loopback port.
 */
export function defaultExternalUrl(origin: string | null = pageServerOrigin()): string {
  return origin ? `${origin}/api/aeat` : `http://127.0.0.1:${AppConfig.aeat.port}`;
}

/** Stored fields over the defaults, one level deep (a stored businessData replaces the default whole). */
export function mergeConfig(base: AEATConfig, change: Partial<AEATConfig> | Record<string, unknown>): AEATConfig {
  return { ...base, ...(change as Partial<AEATConfig>) };
}

export function loadAEATConfig(storage: Storage | undefined = globalThis.localStorage): AEATConfig {
  const defaults = defaultAEATConfig();
  try {
    const text = storage?.getItem(AEAT_CONFIG_KEY);
    if (!text) return defaults;
    const stored: unknown = JSON.parse(text);
    if (!stored || typeof stored !== "object" || Array.isArray(stored)) return defaults;
    return mergeConfig(defaults, stored as Record<string, unknown>);
  } catch {
    return defaults;
  }
}

/** Writes the whole record; throws when the storage refuses it. */
export function saveAEATConfig(config: AEATConfig, storage: Storage | undefined = globalThis.localStorage): void {
  if (!storage) throw new Error("localStorage not available");
  storage.setItem(AEAT_CONFIG_KEY, JSON.stringify(config));
}

/** AEAT's public hosts per environment: verification page, QR validation and the SOAP service shown in settings. */
export const AEAT_HOSTS: Record<AEATEnvironment, { web: string; qr: string; label: string }> = {
  test: { web: "prewww2.aeat.es", qr: "https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR", label: "prewww1.aeat.es" },
  production: {
    web: "www2.agenciatributaria.gob.es",
    qr: "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR",
    label: "www1.agenciatributaria.gob.es",
  },
};

export function environmentOf(config: Pick<AEATConfig, "environment">): AEATEnvironment {
  return config.environment === "production" ? "production" : "test";
}
