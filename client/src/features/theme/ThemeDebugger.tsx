/** "Theme Debugger": the root's theme state and computed properties, refreshed every second. */
import { createSignal, For, onCleanup } from "solid-js";
import { Button, Card } from "../../ui/ui";
import { useTheme } from "./ThemeProvider";

/** The 34 properties shown, in display order. */
export const DEBUG_PROPERTIES = [
  "--background", "--foreground", "--card", "--card-foreground", "--primary", "--primary-foreground",
  "--secondary", "--secondary-foreground", "--muted", "--muted-foreground", "--accent", "--accent-foreground",
  "--destructive", "--destructive-foreground", "--border", "--input", "--ring", "--popover", "--popover-foreground",
  "--sidebar", "--sidebar-foreground", "--sidebar-primary", "--sidebar-primary-foreground", "--sidebar-accent",
  "--sidebar-accent-foreground", "--sidebar-border", "--sidebar-ring",
  "--success", "--warning", "--chart-1", "--chart-2", "--chart-3", "--chart-4", "--chart-5",
] as const;

const SAMPLES = ["background", "foreground", "primary", "secondary", "muted", "accent", "destructive", "card", "border", "ring"];

interface Snapshot {
  values: Record<string, string>;
  dataTheme: string;
  hasDark: boolean;
  classes: string;
  preference: string;
}

function snapshot(): Snapshot {
  const root = document.documentElement;
  const style = getComputedStyle(root);
  const values: Record<string, string> = {};
  for (const name of DEBUG_PROPERTIES) values[name] = style.getPropertyValue(name).trim() || "undefined";
  let preference = "";
  try {
    preference = localStorage.getItem("theme-preference") ?? "null";
  } catch {
    preference = "null";
  }
  return {
    values,
    dataTheme: root.getAttribute("data-theme") ?? "",
    hasDark: root.classList.contains("dark"),
    classes: root.className,
    preference,
  };
}

export function ThemeDebugger() {
  const theme = useTheme();
  const [snap, setSnap] = createSignal(snapshot());
  const [copyState, setCopyState] = createSignal("");
  const timer = setInterval(() => setSnap(snapshot()), 1000);
  let copyTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => {
    clearInterval(timer);
    if (copyTimer) clearTimeout(copyTimer);
  });

  const copyAll = async () => {
    const text = DEBUG_PROPERTIES.map((n) => `${n}: ${snap().values[n]}`).join("\n");
    try {
      await navigator.clipboard.writeText(text);
      setCopyState("¡Copiado!");
    } catch {
      setCopyState("¡No se pudo copiar!");
    }
    if (copyTimer) clearTimeout(copyTimer);
    copyTimer = setTimeout(() => setCopyState(""), 2000);
  };

  const row = (label: string, value: string) => (
    <div class="flex justify-between gap-4 border-b border-border py-1 text-sm">
      <span class="text-muted-foreground">{label}</span>
      <span class="font-mono">{value}</span>
    </div>
  );

  return (
    <Card title="Diagnóstico de temas" data-testid="theme-debugger">
      <div class="mb-3 flex flex-wrap items-center gap-2">
        <Button size="sm" variant="outline" onClick={() => setSnap(snapshot())}>
          Actualizar
        </Button>
        <Button size="sm" variant="outline" onClick={() => void copyAll()}>
          Copiar todo
        </Button>
        <span class="text-sm text-muted-foreground">{copyState()}</span>
      </div>
      <div class="grid gap-4 lg:grid-cols-2">
        <div>
          {row("Tema", theme.currentTheme())}
          {row("Modo", `${theme.currentMode()} (${theme.effectiveMode()})`)}
          {row("Iniciado", theme.isReady() ? "Sí" : "No")}
          {row("Temas", String(theme.availableThemes().length))}
          {row("Cargando", theme.isLoading() ? "Sí" : "No")}
          {row("data-theme", snap().dataTheme)}
          {row("Clase dark", snap().hasDark ? "Sí" : "No")}
          {row("Clases", snap().classes || "(ninguna)")}
          {row("Preferencia de tema", snap().preference)}
          <div class="mt-3 flex flex-wrap gap-2">
            <For each={SAMPLES}>
              {(name) => (
                <div class="flex flex-col items-center gap-1 text-xs">
                  <span class="h-8 w-8 rounded border border-border" style={{ background: `var(--${name})` }} />
                  {name}
                </div>
              )}
            </For>
          </div>
        </div>
        <div class="max-h-72 overflow-y-auto" role="region" aria-label="Variables del tema" tabIndex={0}>
          <table class="w-full text-xs" data-testid="theme-debugger-table">
            <tbody>
              <For each={DEBUG_PROPERTIES as unknown as string[]}>
                {(name) => (
                  <tr class="border-b border-border">
                    <td class="py-1 pr-2 font-mono">{name}</td>
                    <td class="py-1 pr-2 font-mono">{snap().values[name]}</td>
                    <td class="py-1">
                      <span class="block h-4 w-4 rounded border border-border" style={{ background: `var(${name})` }} />
                    </td>
                  </tr>
                )}
              </For>
            </tbody>
          </table>
        </div>
      </div>
    </Card>
  );
}
