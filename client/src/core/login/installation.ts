/**
 * The installation's own data: business holder, default PINs and the theme
 * gallery host. Read from "/installation.json" (editable in dist/ after a
 * build, so a bar can change them without touching code); built-in defaults
 * fill whatever the file lacks or when it cannot be read.
 */
import { createSignal } from "solid-js";

export interface InstallationConfig {
  businessHolder: { name: string; taxNumber: string };
  defaultUserPins: { Ramiro: string; Celia: string };
  testUserPin: string;
  tweakcnHost: string;
  /**
   * Debug aids (the "Test" user on the login screen, the badges, the screenshot
   * tool, demonstration data). Off unless the file turns them on; the
   * development server serves the file with them on.
   */
  debug: boolean;
}

export const DEFAULT_INSTALLATION: InstallationConfig = {
  businessHolder: { name: "Bar El Velmor S.L.", taxNumber: "B41872508" },
  defaultUserPins: { Ramiro: "1234", Celia: "5678" },
  testUserPin: "0000",
  tweakcnHost: "https://tweakcn.com",
  debug: false,
};

export const INSTALLATION_PATH = "/installation.json";

const text = (value: unknown, fallback: string): string =>
  typeof value === "string" && value.trim() !== "" ? value.trim() : fallback;

/** A PIN from the file is taken only when it is digits (1 to 8 of them). */
const pin = (value: unknown, fallback: string): string =>
  typeof value === "string" && /^\d{1,8}$/.test(value) ? value : fallback;

/** Merges what the file says over the defaults, field by field. */
export function normaliseInstallation(raw: unknown): InstallationConfig {
  const d = DEFAULT_INSTALLATION;
  const r = (raw && typeof raw === "object" ? raw : {}) as Record<string, any>;
  const holder = (r.businessHolder && typeof r.businessHolder === "object" ? r.businessHolder : {}) as Record<string, unknown>;
  const pins = (r.defaultUserPins && typeof r.defaultUserPins === "object" ? r.defaultUserPins : {}) as Record<string, unknown>;
  return {
    businessHolder: { name: text(holder.name, d.businessHolder.name), taxNumber: text(holder.taxNumber, d.businessHolder.taxNumber) },
    defaultUserPins: { Ramiro: pin(pins.Ramiro, d.defaultUserPins.Ramiro), Celia: pin(pins.Celia, d.defaultUserPins.Celia) },
    testUserPin: pin(r.testUserPin, d.testUserPin),
    tweakcnHost: text(r.tweakcnHost, d.tweakcnHost).replace(/\/+$/, ""),
    // Only a literal true opens the debug door.
    debug: r.debug === true,
  };
}

const [installation, setInstallation] = createSignal<InstallationConfig>(DEFAULT_INSTALLATION);
/** The current installation data (defaults until the file has been read). */
export { installation };

let loading: Promise<InstallationConfig> | undefined;

/** Reads the file once per page; later calls share the same answer. */
export function loadInstallation(fetcher: typeof fetch = fetch): Promise<InstallationConfig> {
  loading ??= (async () => {
    try {
      const res = await fetcher(INSTALLATION_PATH, { cache: "no-cache" });
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      const config = normaliseInstallation(await res.json());
      setInstallation(config);
      return config;
    } catch {
      return installation();
    }
  })();
  return loading;
}

/** Test hook: forget what was read. */
export function resetInstallationForTests(): void {
  loading = undefined;
  setInstallation(DEFAULT_INSTALLATION);
}
