/** Interim settings: appearance (themes) and the About panel until the full settings screen lands. */
import { createEffect, createSignal, Match, Switch } from "solid-js";
import { CashDrawerButton } from "../../pos/printing/CashDrawerButton";
import { PrintingSettings } from "../../pos/printing/PrintingSettings";
import { ThemeControls } from "../../settings/theme/ThemeControls";
import { ThemeDebugger } from "../../settings/theme/ThemeDebugger";
import { FiscalSettings } from "../../fiscal/FiscalSettings";
import { AboutPanel } from "./AboutPanel";
import { Card } from "./ui";

type Tab = "appearance" | "printing" | "pos" | "verifactu" | "about";

export function SettingsPlaceholder(props: { openAbout?: boolean }) {
  const [tab, setTab] = createSignal<Tab>(props.openAbout ? "about" : "appearance");
  createEffect(() => {
    if (props.openAbout) setTab("about");
  });
  const tabButton = (value: Tab, label: string) => (
    <button
      type="button"
      role="tab"
      data-value={value}
      aria-selected={tab() === value}
      class={`rounded-[var(--radius)] px-4 py-2 text-sm font-medium ${tab() === value ? "bg-primary text-primary-foreground" : "hover:bg-accent hover:text-accent-foreground"}`}
      onClick={() => setTab(value)}
    >
      {label}
    </button>
  );
  return (
    <div class="space-y-4" data-testid="section-settings">
      <div role="tablist" class="flex gap-2">
        {tabButton("appearance", "Apariencia")}
        {tabButton("printing", "Impresión")}
        {tabButton("pos", "Punto de Venta")}
        {tabButton("verifactu", "VERI*FACTU")}
        {tabButton("about", "Acerca de")}
      </div>
      <Switch fallback={<AboutPanel />}>
        <Match when={tab() === "appearance"}>
          <Card title="Control de Tema" description="Personaliza la apariencia con diferentes temas de color y modo claro/oscuro.">
            <ThemeControls />
          </Card>
          <Card title="Diagnóstico de Temas" description="Herramienta de depuración para visualizar variables CSS y estado del tema.">
            <ThemeDebugger />
          </Card>
        </Match>
        <Match when={tab() === "printing"}>
          <PrintingSettings />
        </Match>
        <Match when={tab() === "verifactu"}>
          <FiscalSettings />
        </Match>
        <Match when={tab() === "pos"}>
          <Card title="Configuración del Punto de Venta">
            <CashDrawerButton />
          </Card>
        </Match>
      </Switch>
    </div>
  );
}
