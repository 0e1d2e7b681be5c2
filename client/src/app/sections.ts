/** The seven navigation sections, their labels, titles and error-boundary texts. */
import { Home, Package, ShoppingCart, History, Users, FileText, Settings } from "lucide-solid";
import type { Component } from "solid-js";

export type SectionId = "home" | "products" | "newOrder" | "orderHistory" | "customers" | "aeatInvoices" | "settings";

export interface MenuItem {
  id: SectionId;
  label: string;
  /** Name under the icon in the phone's bottom bar, where the full one does not fit. */
  shortLabel?: string;
  icon: Component<{ size?: number; class?: string }>;
  errorTitle: string;
  errorMessage: string;
}

export const APP_NAME = "TPV El Velmor";

export const MENU_ITEMS: readonly MenuItem[] = [
  { id: "home", label: "Inicio", icon: Home, errorTitle: "Error en Inicio", errorMessage: "No se ha podido cargar la pantalla de inicio." },
  { id: "products", label: "Productos", icon: Package, errorTitle: "Error en Productos", errorMessage: "No se ha podido cargar la pantalla de productos." },
  { id: "newOrder", label: "Nueva Comanda", shortLabel: "Comanda", icon: ShoppingCart, errorTitle: "Error en Nueva Comanda", errorMessage: "No se ha podido cargar la pantalla de nuevas comandas." },
  { id: "orderHistory", label: "Historial", icon: History, errorTitle: "Error en Historial", errorMessage: "No se ha podido cargar el historial de pedidos." },
  { id: "customers", label: "Clientes", icon: Users, errorTitle: "Error en Clientes", errorMessage: "No se ha podido cargar la pantalla de clientes." },
  { id: "aeatInvoices", label: "Facturas AEAT", shortLabel: "Facturas", icon: FileText, errorTitle: "Error en Facturas AEAT", errorMessage: "No se ha podido cargar la pantalla de facturación." },
  { id: "settings", label: "Ajustes", icon: Settings, errorTitle: "Error en Ajustes", errorMessage: "No se ha podido cargar la pantalla de ajustes." },
];

/**
 * The phone's bottom bar holds five sections, the ones a waiter uses most
 * first; the others go in its "Más" menu.
 */
export const BOTTOM_BAR_SECTIONS: readonly SectionId[] = ["newOrder", "orderHistory", "home", "customers", "products"];

/** "<Label> - TPV El Velmor" for a known section, else the bare name. */
export function pageTitle(section: string): string {
  const item = MENU_ITEMS.find((m) => m.id === section);
  return item ? `${item.label} - ${APP_NAME}` : APP_NAME;
}

export function isSectionId(value: unknown): value is SectionId {
  return MENU_ITEMS.some((m) => m.id === value);
}
