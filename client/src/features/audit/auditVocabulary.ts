/** How the audit viewer names and colours operations, entities and categories. */

export type AuditCategory = "auth" | "product" | "category" | "order" | "payment" | "table" | "user" | "customer" | "data" | "settings" | "other";

export interface OperationStyle {
  label: string;
  color: string;
  category: AuditCategory;
  /** Badge background and border opacity, in percent. */
  bg: number;
  border: number;
}

const std = (label: string, color: string, category: AuditCategory): OperationStyle => ({ label, color, category, bg: 12, border: 35 });
const soft = (label: string, color: string, category: AuditCategory): OperationStyle => ({ label, color, category, bg: 10, border: 30 });

/** The operations in the order the filter chips show them, each named as the bar says it. */
export const OPERATION_STYLES: ReadonlyArray<readonly [string, OperationStyle]> = [
  ["login", std("Inicio de sesión", "#60a5fa", "auth")],
  ["logout", soft("Cierre de sesión", "#93c5fd", "auth")],
  ["login_lock", std("PIN bloqueado", "#f87171", "auth")],
  ["authorization", std("Autorización de encargado", "#818cf8", "auth")],
  ["access_denied", std("Acceso denegado", "#f87171", "auth")],
  ["product_create", std("Producto creado", "#34d399", "product")],
  ["product_update", soft("Producto modificado", "#6ee7b7", "product")],
  ["product_delete", std("Producto eliminado", "#f87171", "product")],
  ["category_create", std("Categoría creada", "#2dd4bf", "category")],
  ["category_update", soft("Categoría modificada", "#5eead4", "category")],
  ["category_delete", std("Categoría eliminada", "#f87171", "category")],
  ["order_create", std("Comanda abierta", "#fbbf24", "order")],
  ["order_update", soft("Comanda modificada", "#fde68a", "order")],
  ["order_delete", std("Comanda eliminada", "#f87171", "order")],
  ["order_complete", std("Venta cobrada", "#4ade80", "order")],
  ["order_cancel", std("Venta cancelada", "#fb923c", "order")],
  ["payment_process", std("Cobro", "#a78bfa", "payment")],
  ["invoice_issue", std("Factura emitida", "#22c55e", "order")],
  ["invoice_correction", std("Factura subsanada", "#facc15", "order")],
  ["ticket_reprint", soft("Ticket reimpreso", "#a3e635", "order")],
  ["table_assign", std("Mesa ocupada", "#38bdf8", "table")],
  ["table_clear", soft("Mesa liberada", "#7dd3fc", "table")],
  ["user_create", std("Usuario creado", "#f472b6", "user")],
  ["user_update", soft("Usuario modificado", "#f9a8d4", "user")],
  ["user_delete", std("Usuario eliminado", "#f87171", "user")],
  ["customer_create", std("Cliente creado", "#c084fc", "customer")],
  ["customer_update", soft("Cliente modificado", "#d8b4fe", "customer")],
  ["customer_delete", std("Cliente eliminado", "#f87171", "customer")],
  ["pin_change", soft("PIN cambiado", "#f9a8d4", "user")],
  ["pin_reset", std("PIN restablecido", "#f472b6", "user")],
  ["data_export", std("Exportación de datos", "#fb923c", "data")],
  ["data_import", soft("Importación de datos", "#fdba74", "data")],
  ["settings_change", { label: "Ajustes cambiados", color: "#94a3b8", category: "settings", bg: 10, border: 25 }],
];

const OPERATIONS = new Map(OPERATION_STYLES);

export const GREY = "#94a3b8";

export function operationStyle(operationType: string): OperationStyle {
  return OPERATIONS.get(operationType) ?? { label: operationType, color: GREY, category: "other", bg: 12, border: 35 };
}

export const CATEGORY_COLORS: Record<AuditCategory, string> = {
  auth: "#60a5fa",
  product: "#34d399",
  category: "#2dd4bf",
  order: "#fbbf24",
  payment: "#a78bfa",
  table: "#38bdf8",
  user: "#f472b6",
  customer: "#c084fc",
  settings: "#94a3b8",
  data: "#fb923c",
  other: GREY,
};

/** Entities in the order the filter chips show them. */
export const ENTITY_LABELS: ReadonlyArray<readonly [string, string]> = [
  ["product", "Producto"],
  ["category", "Categoría"],
  ["order", "Pedido"],
  ["table", "Mesa"],
  ["user", "Usuario"],
  ["customer", "Cliente"],
  ["settings", "Ajustes"],
  ["payment", "Pago"],
  ["session", "Sesión"],
  ["system", "Sistema"],
];

const ENTITIES = new Map(ENTITY_LABELS);

export function entityLabel(entityType: string): string {
  return ENTITIES.get(entityType) ?? entityType;
}

/** Colour with the given opacity (percent) as an 8-digit hex colour. */
export function withOpacity(color: string, percent: number): string {
  const alpha = Math.round((percent / 100) * 255)
    .toString(16)
    .padStart(2, "0");
  return `${color}${alpha}`;
}

/** What an entry says about the operation, beyond its type: the payment method and the record's name. */
export interface DescribedEntry {
  operationType: string;
  entityType?: string;
  paymentMethod?: string | null;
  operationDetails?: string | null;
  newValues?: string | null;
  oldValues?: string | null;
}

function parsed(text: string | null | undefined): Record<string, unknown> | null {
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** The method of a sale: the entry's field, the stored order's, or the "(metodo)" of the terminal's own text. */
function methodOf(entry: DescribedEntry): string {
  if (entry.paymentMethod) return entry.paymentMethod;
  const stored = parsed(entry.newValues)?.paymentMethod;
  if (typeof stored === "string") return stored;
  return /\((efectivo|tarjeta|pagar_luego)\)/.exec(entry.operationDetails ?? "")?.[1] ?? "";
}

const SALE_BY_METHOD: Record<string, string> = {
  pagar_luego: "Venta pendiente de cobro",
  efectivo: "Venta cobrada en efectivo",
  tarjeta: "Venta cobrada con tarjeta",
};

const PAYMENT_BY_METHOD: Record<string, string> = {
  pagar_luego: "Cobro aplazado (pagar luego)",
  efectivo: "Cobro en efectivo",
  tarjeta: "Cobro con tarjeta",
};

/** A value of the terminal's own settings entries, as the bar reads it. */
function settingValue(value: unknown): string {
  if (value === true) return "sí";
  if (value === false) return "no";
  if (value === "indexeddb") return "este navegador";
  if (value === "http") return "servidor";
  if (value === "sqlite") return "equipo de escritorio";
  if (typeof value === "number") return String(value).replace(".", ",");
  return typeof value === "string" && value ? value : "(sin indicar)";
}

function jsonValue(text: string | null | undefined): unknown {
  if (!text) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/** The terminal's own entries name the setting by its key; the store's already say what changed. */
const SETTING_NAMES: Record<string, (was: string, now: string) => string> = {
  taxRate: (was, now) => `IVA cambiado: ${was} % → ${now} %`,
  autoOpenCashDrawer: (was, now) => `Apertura automática del cajón: ${was} → ${now}`,
  storageMode: (was, now) => `Almacenamiento cambiado: ${was} → ${now}`,
};

/**
 * A settings change: which settings ("Ajustes fiscales cambiados", "Ajustes de
 * impresión cambiados"); the terminal's own entries, whose text is only the
 * setting's key, also say what changed ("IVA cambiado: 21 % → 10 %").
 */
function describeSettings(entry: DescribedEntry): string {
  const details = (entry.operationDetails ?? "").trim();
  const named = SETTING_NAMES[details];
  if (named) return named(settingValue(jsonValue(entry.oldValues)), settingValue(jsonValue(entry.newValues)));
  // The store's own entries say what changed in their text, shown beside the badge: the badge names which settings.
  if (/^Ajustes /.test(details)) return details.split(":")[0]!.trim();
  // Entries written before the store described its changes: "Datos fiscales: NIF …".
  if (/^Datos fiscales\b/.test(details)) return "Ajustes fiscales cambiados";
  return operationStyle("settings_change").label;
}

/** "Factura emitida VLM2026-000123": the number from the entry's values, else its text. */
function describeInvoice(entry: DescribedEntry): string {
  const number = parsed(entry.newValues)?.invoiceNumber;
  if (typeof number === "string" && number) return `Factura emitida ${number}`;
  const details = (entry.operationDetails ?? "").trim();
  return details.startsWith("Factura emitida") ? details : operationStyle("invoice_issue").label;
}

/** Customers were once written down as users: their fiscal fields tell them apart. */
const CUSTOMER_OF_OLD: Record<string, string> = { user_create: "customer_create", user_update: "customer_update", user_delete: "customer_delete" };

function nameIn(entry: DescribedEntry): string {
  for (const values of [parsed(entry.newValues), parsed(entry.oldValues)]) {
    const name = values?.nombreFiscal ?? values?.name;
    if (typeof name === "string" && name.trim()) return name.trim();
  }
  return "";
}

function isCustomerRecord(entry: DescribedEntry): boolean {
  return [parsed(entry.newValues), parsed(entry.oldValues)].some((v) => !!v && ("cifNif" in v || "nombreFiscal" in v));
}

/**
 * The operation as a bar would name it: a sale left to pay later is "Venta
 * pendiente de cobro", never "cobrada"; a record created, changed or deleted
 * carries its name ("Cliente creado: Bar Pepe").
 */
export function describeOperation(entry: DescribedEntry): string {
  const op = CUSTOMER_OF_OLD[entry.operationType] && isCustomerRecord(entry) ? CUSTOMER_OF_OLD[entry.operationType]! : entry.operationType;
  if (op === "order_complete") return SALE_BY_METHOD[methodOf(entry)] ?? operationStyle(op).label;
  if (op === "payment_process") return PAYMENT_BY_METHOD[methodOf(entry)] ?? operationStyle(op).label;
  if (op === "settings_change") return describeSettings(entry);
  if (op === "invoice_issue") return describeInvoice(entry);
  const label = operationStyle(op).label;
  if (/_(create|update|delete)$/.test(op)) {
    const name = nameIn(entry);
    return name ? `${label}: ${name}` : label;
  }
  return label;
}
