/**
 * The business holder shown on the dashboard: the fiscal settings' business
 * data when they hold it, otherwise the installation's holder.
 */
import { AEAT_CONFIG_KEY } from "../../audit/auditContext";
import { installation } from "../../core/login/installation";

export interface BusinessData {
  name: string;
  nif: string;
}

export function readBusinessData(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): BusinessData {
  const holder = installation().businessHolder;
  let name = holder.name;
  let nif = holder.taxNumber;
  try {
    const text = storage?.getItem(AEAT_CONFIG_KEY);
    const business = text ? (JSON.parse(text) as { businessData?: Record<string, unknown> })?.businessData : undefined;
    if (typeof business?.nombreRazon === "string" && business.nombreRazon.trim()) name = business.nombreRazon.trim();
    if (typeof business?.nif === "string" && business.nif.trim()) nif = business.nif.trim();
  } catch {
    // Unreadable fiscal settings: the installation's holder stands.
  }
  return { name, nif };
}
