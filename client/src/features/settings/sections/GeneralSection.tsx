/** "General": dark mode, touch, language and currency, storage mode, setup wizard and demo data. */
import { createSignal, For, Show } from "solid-js";
import { Database, Globe, HardDrive } from "lucide-solid";
import { isDesktopHost } from "../../../lib/host";
import { restartOnboarding } from "../../../lib/onboarding";
import { DemoDataPanel } from "../../demo";
import { requestSetupAssistant } from "../../setup";
import { notify } from "../../../ui/toast";
import { Button, Card, Modal, SwitchField } from "../../../ui/ui";
import { getAppStore } from "../../../lib/store/appStore";
import { STORAGE_MODE_LABELS, type StorageMode } from "../../../lib/storage/StorageAdapter";
import { createScopedLogger } from "../../../lib/log/logger";
import { useTheme } from "../../theme";
import { ChoiceSelect } from "../../../ui/ChoiceSelect";
import { Soon } from "../controls";

const CURRENT_MODE_TEXT: Record<StorageMode, string> = {
  sqlite: "SQLite integrado (recomendado)",
  http: "Base de datos externa HTTP",
  indexeddb: "IndexedDB local (navegador)",
};

const CONFIRM_TEXT: Record<StorageMode, [string, string]> = {
  sqlite: [
    "SQLite nativo",
    " usará una base de datos integrada en la aplicación. Es la opción más rápida y funciona completamente sin conexión. Recomendado para uso en producción.",
  ],
  indexeddb: [
    "IndexedDB",
    " almacenará los datos en el navegador. Útil para desarrollo web, pero los datos se pierden si se limpia la caché del navegador.",
  ],
  http: ["modo HTTP API", " usará la base de datos externa. Requiere conexión al servidor pero permite sincronización entre dispositivos."],
};

const TILES: { mode: StorageMode; title: string; text: string; icon: typeof Database }[] = [
  { mode: "sqlite", title: "SQLite", text: "Nativa, mejor rendimiento, sin conexión", icon: HardDrive },
  { mode: "http", title: "HTTP API", text: "Centralizados, requiere servidor", icon: Globe },
  { mode: "indexeddb", title: "IndexedDB", text: "Navegador, alternativa para desarrollo", icon: Database },
];

export function GeneralSection() {
  const store = getAppStore();
  const theme = useTheme();
  const desktop = isDesktopHost();
  const [pending, setPending] = createSignal<StorageMode | null>(null);

  const choose = (mode: StorageMode) => {
    if (mode === store.state.storageMode) return;
    setPending(mode);
  };

  const confirm = () => {
    const mode = pending();
    if (!mode) return;
    store.setStorageMode(mode);
    notify({ title: "Modo de almacenamiento cambiado", description: `Ahora usando ${STORAGE_MODE_LABELS[mode]}` });
    setPending(null);
  };

  const runWizard = () => {
    restartOnboarding();
    createScopedLogger("SettingsPanel").info("Onboarding restarted");
    notify({ title: "Asistente de configuración", description: "Revisa cada paso; lo que ya está guardado aparece en él." });
    requestSetupAssistant();
  };

  return (
    <div class="space-y-4">
      <Card title="Configuración General">
        <div class="space-y-5">
          <SwitchField
            label="Modo Oscuro"
            description="Alternar tema claro/oscuro"
            checked={theme.effectiveMode() === "dark"}
            onChange={(dark) => void theme.setTheme(theme.currentTheme(), dark ? "dark" : "light")}
            testId="dark-mode-switch"
          />
          <SwitchField
            label="Optimizaciones Táctiles"
            description="Mejora respuesta en pantallas táctiles"
            checked={store.state.touchOptimizationsEnabled}
            onChange={(on) => store.setTouchOptimizationsEnabled(on)}
            testId="touch-switch"
          />
          <div class="grid gap-4 sm:grid-cols-2">
            <ChoiceSelect
              label="Idioma"
              placeholder="Selecciona un idioma"
              choices={[
                { value: "es", label: "Español" },
                { value: "en", label: "Inglés (próximamente)", disabled: true },
              ]}
              value="es"
              onChange={() => {}}
              testId="language-select"
            />
            <ChoiceSelect
              label="Moneda"
              placeholder="Selecciona una moneda"
              choices={[
                { value: "eur", label: "Euro (€)" },
                { value: "usd", label: "Dólar (próximamente)", disabled: true },
              ]}
              value="eur"
              onChange={() => {}}
              testId="currency-select"
            />
          </div>
          <p class="text-xs text-muted-foreground">
            Otros idiomas y monedas<Soon />
          </p>
        </div>
      </Card>

      <Card title="Modo de Almacenamiento">
        <div class="space-y-4">
          <p class="text-sm">
            Modo actual: <strong data-testid="storage-mode-current">{CURRENT_MODE_TEXT[store.state.storageMode]}</strong>
          </p>
          <ChoiceSelect<StorageMode>
            label="Modo de Almacenamiento"
            placeholder="Selecciona modo"
            choices={[
              // The host's database exists only inside the desktop application.
              { value: "sqlite", label: desktop ? "SQLite (Nativo)" : "SQLite (Nativo) — solo escritorio", disabled: !desktop },
              { value: "http", label: "HTTP API" },
              { value: "indexeddb", label: "IndexedDB" },
            ]}
            value={store.state.storageMode}
            onChange={choose}
            testId="storage-mode-select"
          />
          <div class="grid gap-2 sm:grid-cols-3">
            <For each={TILES}>
              {(tile) => (
                <div
                  class={`rounded-[var(--radius)] border p-3 text-sm ${store.state.storageMode === tile.mode ? "border-primary bg-primary/10" : "border-border"}`}
                  data-testid="storage-tile"
                  data-mode={tile.mode}
                >
                  <div class="flex items-center gap-2 font-semibold">
                    <tile.icon size={16} /> {tile.title}
                  </div>
                  <div class="mt-1 text-xs text-muted-foreground">{tile.text}</div>
                </div>
              )}
            </For>
          </div>
        </div>
      </Card>

      <Card title="Asistente de Configuración">
        <p class="mb-3 text-sm text-muted-foreground">
          Vuelve a recorrer los datos del negocio, el equipo y sus PIN, la impresora y la conexión con la AEAT.
        </p>
        <Button variant="outline" onClick={runWizard} data-testid="restart-onboarding">
          Ejecutar Asistente de Configuración
        </Button>
      </Card>

      <Show when={store.state.debugMode}>
        <DemoDataPanel />
      </Show>

      <Modal open={pending() !== null} onOpenChange={(open) => !open && setPending(null)} title="¿Cambiar modo de almacenamiento?">
        <Show when={pending()}>
          {(mode) => (
            <div data-testid="storage-confirm">
              <p class="text-sm">
                Cambiar a <strong>{CONFIRM_TEXT[mode()][0]}</strong>
                {CONFIRM_TEXT[mode()][1]}
              </p>
              <div class="mt-6 flex justify-end gap-2">
                <Button variant="outline" onClick={() => setPending(null)}>
                  Cancelar
                </Button>
                <Button onClick={confirm}>Confirmar Cambio</Button>
              </div>
            </div>
          )}
        </Show>
      </Modal>
    </div>
  );
}
