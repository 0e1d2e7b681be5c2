/** Who is acting, for audit entries. */
export interface AuditContext {
  userId: number;
  userName: string;
  businessNif: string;
}

export const AEAT_CONFIG_KEY = "tpv-aeat-config";

/** The business tax number from the stored fiscal configuration; empty when missing or unreadable. */
export function readBusinessNif(): string {
  try {
    const text = localStorage.getItem(AEAT_CONFIG_KEY);
    if (!text) return "";
    const config: unknown = JSON.parse(text);
    const nif = (config as { businessData?: { nif?: unknown } } | null)?.businessData?.nif;
    return typeof nif === "string" ? nif.trim() : "";
  } catch {
    return "";
  }
}
