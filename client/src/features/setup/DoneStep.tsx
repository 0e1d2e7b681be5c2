/** "Listo": what the store now holds, and the way to the till. */
import { For } from "solid-js";
import { getFiscalSettings } from "../../lib/fiscal/fiscalSettings";
import { getAppStore } from "../../lib/store/appStore";
import { Button } from "../../ui/ui";

export function DoneStep(props: { busy: boolean; onFinish: () => void }) {
  const store = getAppStore();
  const fiscal = () => getFiscalSettings().settings();
  const printer = () => (store.state.thermalPrinterOptions as { interface?: string } | null)?.interface || "sin configurar";
  const rows = () => [
    { label: "Negocio", value: `${fiscal().businessData.nombreRazon} · ${fiscal().businessData.nif} · serie ${fiscal().businessData.serieFactura}` },
    { label: "Equipo", value: store.state.users.map((u) => u.name).join(", ") || "—" },
    { label: "Impresora", value: printer() },
    { label: "AEAT", value: fiscal().environment === "production" ? "Producción" : "Pruebas" },
  ];
  return (
    <div data-testid="setup-done">
      <p class="text-sm">¡Todo listo! Puedes cambiar cualquiera de estos datos más tarde en Ajustes.</p>
      <dl class="mt-4 grid gap-2 text-sm sm:grid-cols-[8rem_1fr]">
        <For each={rows()}>
          {(row) => (
            <>
              <dt class="font-medium">{row.label}</dt>
              <dd class="break-words text-muted-foreground" data-testid={`setup-done-${row.label.toLowerCase()}`}>
                {row.value}
              </dd>
            </>
          )}
        </For>
      </dl>
      <div class="mt-6 flex justify-end">
        <Button disabled={props.busy} onClick={props.onFinish} data-testid="setup-finish">
          Empezar a vender
        </Button>
      </div>
    </div>
  );
}
