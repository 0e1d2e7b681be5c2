/**
 * The setup assistant's steps and the checks of what each one saves, kept
 * apart from the screens so they can be tested on their own. Only the
 * business data cannot be skipped: without the issuer's NIF and name no sale
 * can be invoiced. The administrador's own PIN is already personal here (the
 * first login makes them change it before anything else).
 */
import { checkSpanishTaxId } from "../../lib/spanishTaxId";
import type { Role } from "../../lib/staff/roles";

export const SETUP_STEPS = ["negocio", "personal", "impresora", "fiscal", "listo"] as const;
export type SetupStep = (typeof SETUP_STEPS)[number];

export const STEP_TITLES: Record<SetupStep, string> = {
  negocio: "Datos del negocio",
  personal: "Personal y PIN",
  impresora: "Impresora de tickets",
  fiscal: "Conexión con la AEAT",
  listo: "Listo",
};

/** Steps the assistant will not pass without their data saved. */
const REQUIRED: readonly SetupStep[] = ["negocio"];

export function isSetupStep(value: unknown): value is SetupStep {
  return typeof value === "string" && (SETUP_STEPS as readonly string[]).includes(value);
}

/** Where a run starts: the step the store says was reached, else the first. */
export function resumeStep(stored: string | null | undefined): SetupStep {
  return isSetupStep(stored) ? stored : SETUP_STEPS[0];
}

export function nextStep(step: SetupStep): SetupStep {
  return SETUP_STEPS[Math.min(SETUP_STEPS.indexOf(step) + 1, SETUP_STEPS.length - 1)]!;
}

export function previousStep(step: SetupStep): SetupStep {
  return SETUP_STEPS[Math.max(SETUP_STEPS.indexOf(step) - 1, 0)]!;
}

export function canSkip(step: SetupStep): boolean {
  return step !== "listo" && !REQUIRED.includes(step);
}

/** The assistant shows for an administrador while the store says setup is not done, or when asked for again. */
export function assistantShown(facts: { role: Role | null; completed: boolean | null; requested: boolean }): boolean {
  if (facts.role !== "administrador") return false;
  return facts.requested || facts.completed === false;
}

export type Checked<T> = { ok: true; value: T } | { ok: false; errors: Partial<Record<string, string>> };

// ---- business data ----

export interface BusinessForm {
  nombreRazon: string;
  nif: string;
  serieFactura: string;
}

/** The same series rule the store applies. */
const SERIES = /^[A-Za-z0-9\-/_]{1,20}$/;

export function checkBusiness(form: BusinessForm): Checked<BusinessForm> {
  const errors: Record<string, string> = {};
  const nombreRazon = form.nombreRazon.trim();
  if (!nombreRazon) errors.nombreRazon = "Escriba la razón social del negocio.";
  else if ([...nombreRazon].length > 120) errors.nombreRazon = "La razón social no puede superar 120 caracteres.";
  const nif = checkSpanishTaxId(form.nif);
  if (!nif.valid) errors.nif = nif.error ?? "El NIF no es válido.";
  const serieFactura = form.serieFactura.trim();
  if (!SERIES.test(serieFactura)) errors.serieFactura = "La serie debe tener de 1 a 20 letras sin tilde, números o los signos - / _.";
  if (Object.keys(errors).length > 0) return { ok: false, errors };
  return { ok: true, value: { nombreRazon, nif: nif.normalised, serieFactura } };
}

// ---- staff ----

export interface MemberForm {
  name: string;
  role: "camarero" | "encargado";
  pin: string;
  repeat: string;
}

export function checkMember(form: MemberForm, existingNames: readonly string[]): Checked<MemberForm> {
  const errors: Record<string, string> = {};
  const name = form.name.trim();
  if (!name) errors.name = "Escriba el nombre.";
  else if (existingNames.some((n) => n.trim().toLocaleLowerCase("es") === name.toLocaleLowerCase("es"))) errors.name = `Ya hay alguien llamado «${name}».`;
  if (!/^\d{4}$/.test(form.pin)) errors.pin = "El PIN debe tener exactamente 4 dígitos.";
  else if (form.pin !== form.repeat) errors.repeat = "Los dos PIN no coinciden.";
  if (form.role !== "camarero" && form.role !== "encargado") errors.role = "Elija camarero o encargado.";
  if (Object.keys(errors).length > 0) return { ok: false, errors };
  return { ok: true, value: { ...form, name } };
}

// ---- printer ----

export const PRINTER_WIDTHS = [48, 32] as const;
export type PrinterWidth = (typeof PRINTER_WIDTHS)[number];

/** Code pages that print the euro sign and Spanish letters (ñ, accents), the recommended one first. */
export const CODE_PAGES = [
  { value: "PC858_EURO", label: "PC858 (euro y acentos, recomendada)" },
  { value: "PC850_MULTILINGUAL", label: "PC850 multilingüe (sin €)" },
  { value: "WPC1252", label: "Windows-1252" },
  { value: "ISO8859_15_LATIN9", label: "ISO-8859-15 (Latin-9)" },
] as const;

export interface PrinterForm {
  interface: string;
  width: number;
  characterSet: string;
}

/** The addresses the printer tool understands: network, serial port, device or file. */
const PRINTER_ADDRESS = /^(tcp:\/\/\S+|\/\/COM\d+|\/dev\/\S+|file:\S+|printer:\S+)$/i;

/** `keptCodePage`: the one already stored, offered as it is even when it is not in the list. */
export function checkPrinter(form: PrinterForm, keptCodePage?: string): Checked<PrinterForm> {
  const errors: Record<string, string> = {};
  const address = form.interface.trim();
  if (!address) errors.interface = "Escriba la dirección de la impresora (por ejemplo tcp://192.168.1.50:9100).";
  else if (!PRINTER_ADDRESS.test(address)) errors.interface = "Dirección no reconocida: use tcp://IP[:puerto], //COMn, /dev/… o file:RUTA.";
  if (!(PRINTER_WIDTHS as readonly number[]).includes(form.width)) errors.width = "El ancho debe ser de 48 o 32 caracteres.";
  if (form.characterSet !== keptCodePage && !CODE_PAGES.some((page) => page.value === form.characterSet)) errors.characterSet = "Elija una página de códigos de la lista.";
  if (Object.keys(errors).length > 0) return { ok: false, errors };
  return { ok: true, value: { ...form, interface: address } };
}

// ---- fiscal connection ----

export interface FiscalForm {
  environment: "test" | "production";
  bridgeUrl: string;
}

export function checkFiscal(form: FiscalForm): Checked<FiscalForm> {
  const bridgeUrl = form.bridgeUrl.trim();
  if (bridgeUrl && !/^https?:\/\/\S+$/i.test(bridgeUrl)) return { ok: false, errors: { bridgeUrl: "La dirección del puente AEAT debe empezar por http:// o https://." } };
  if (form.environment !== "test" && form.environment !== "production") return { ok: false, errors: { environment: "Elija pruebas o producción." } };
  return { ok: true, value: { environment: form.environment, bridgeUrl } };
}
