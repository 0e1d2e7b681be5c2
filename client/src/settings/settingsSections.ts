/**
 * The settings screen's sections, in the order of its column. A new section
 * is one more entry here (value, label, icon, component).
 */
import type { Component } from "solid-js";
import { Bell, FileCheck2, Info, Monitor, Palette, Printer, ScrollText, Settings, ShieldCheck, TabletSmartphone, Users } from "lucide-solid";
import { AboutSection } from "./sections/AboutSection";
import { AppearanceSection } from "./sections/AppearanceSection";
import { AuditSection } from "./sections/AuditSection";
import { DevicesSection } from "./sections/DevicesSection";
import { GeneralSection } from "./sections/GeneralSection";
import { NotificationsSection } from "./sections/NotificationsSection";
import { PosSection } from "./sections/PosSection";
import { PrintingSection } from "./sections/PrintingSection";
import { SecuritySection } from "./sections/SecuritySection";
import { UsersSection } from "./sections/UsersSection";
import { VerifactuSection } from "./sections/VerifactuSection";

export interface SettingsSection {
  value: string;
  label: string;
  icon: Component<{ size?: number }>;
  component: Component;
  /** The section fills the whole area (no inner width limit). */
  wide?: boolean;
}

export const SETTINGS_SECTIONS: SettingsSection[] = [
  { value: "general", label: "General", icon: Settings, component: GeneralSection },
  { value: "appearance", label: "Apariencia", icon: Palette, component: AppearanceSection },
  { value: "users", label: "Usuarios", icon: Users, component: UsersSection },
  { value: "printing", label: "Impresión", icon: Printer, component: PrintingSection },
  { value: "pos", label: "Punto de Venta", icon: Monitor, component: PosSection },
  { value: "verifactu", label: "VERI*FACTU", icon: FileCheck2, component: VerifactuSection },
  { value: "audit", label: "Auditoría", icon: ScrollText, component: AuditSection, wide: true },
  { value: "security", label: "Seguridad", icon: ShieldCheck, component: SecuritySection },
  { value: "devices", label: "Dispositivos", icon: TabletSmartphone, component: DevicesSection },
  { value: "notifications", label: "Notificaciones", icon: Bell, component: NotificationsSection },
  { value: "about", label: "Acerca de", icon: Info, component: AboutSection },
];
