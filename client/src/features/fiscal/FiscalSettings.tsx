/**
 * The "VERI*FACTU" section of the settings: the fixed mode and why, the
 * environment (and what the bridge really serves), the bar's fiscal data,
 * the bridge address and time-out, the integrated bridge of the desktop and
 * the bridge's circuit breaker. The bar's data are one record in the store,
 * the same on every terminal; only an administrador changes them.
 */
import { AlertTriangle, ExternalLink, FlaskConical, Loader2, Play, RotateCw, Square } from "lucide-solid";
import { createSignal, onCleanup, Show } from "solid-js";
import { can } from "../../lib/staff/staffSession";
import { ChoiceSelect } from "../../ui/ChoiceSelect";
import { notify } from "../../ui/toast";
import { connectionFailureText } from "./bridgeFailure";
import { Button, Card, SwitchField } from "../../ui/ui";
import { getAEATClient, type AEATClient } from "./AEATClient";
import { AEAT_HOSTS, businessComplete, effectiveEnvironment, type AEATEnvironment, type FiscalSettingsRecord } from "../../lib/fiscal/aeatConfig";
import type { SaveOutcome } from "../../lib/fiscal/fiscalSettings";

export const FIXED_MODE_REASON = "Cada venta se registra en la AEAT al cobrarla; el envío no se puede desactivar mientras se vende.";
export const READ_ONLY_TEXT = "Solo un administrador puede cambiar la configuración fiscal.";

export const ENVIRONMENT_CHOICES: { value: AEATEnvironment; label: string }[] = [
  { value: "test", label: "Pruebas" },
  { value: "production", label: "Producción" },
];

/** What the bridge says it serves, in words; null while unknown. */
export function servedLabel(served: FiscalSettingsRecord["servedEnvironment"]): string | null {
  if (served === "simulation") return "SIMULACIÓN";
  if (served === "test") return "Pruebas";
  if (served === "production") return "Producción";
  return null;
}

/** The plain mark shown wherever invoices are, while the bridge only simulates AEAT. */
export function SimulationMark(props: { settings: FiscalSettingsRecord }) {
  return (
    <Show when={props.settings.servedEnvironment === "simulation"}>
      <span
        class="inline-flex items-center gap-1 rounded-full border border-yellow-500/60 bg-yellow-500/15 px-3 py-1 text-xs font-bold tracking-wide text-yellow-700 dark:text-yellow-300"
        title="El puente AEAT no tiene certificado: simula las respuestas de la AEAT y nada se registra de verdad"
        data-testid="aeat-simulation"
      >
        <FlaskConical size={14} /> SIMULACIÓN
      </span>
    </Show>
  );
}

function Field(props: { label: string; hint?: string; children: any }) {
  return (
    <label class="flex flex-col gap-1.5 text-sm">
      <span class="font-medium">{props.label}</span>
      {props.children}
      {props.hint ? <span class="text-xs text-muted-foreground">{props.hint}</span> : null}
    </label>
  );
}

const inputClass = "h-10 rounded-[var(--radius)] border border-input bg-background px-3 text-sm disabled:opacity-60";

export function statusPill(enabled: boolean, loading: boolean, connected: boolean, configured: boolean): { word: string; dot: string } {
  const dot = !enabled ? "grey" : connected ? "green" : loading ? "yellow" : configured ? "blue" : "yellow";
  const word = !enabled ? "Deshabilitado" : loading ? "Verificando..." : connected ? "Conectado" : configured ? "Configurado" : "Pendiente de configuración";
  return { word, dot };
}

const DOT_CLASS: Record<string, string> = { grey: "bg-gray-400", yellow: "bg-yellow-500", green: "bg-green-500", blue: "bg-blue-500", red: "bg-red-500" };

/** Says how a write ended: saved, refused, or overtaken by another terminal (the current data are shown). */
export function reportSave(outcome: SaveOutcome | null, saved: string): boolean {
  if (!outcome) return false;
  if (outcome.ok) {
    notify({ title: "Configuración guardada", description: saved, duration: 3000 });
    return true;
  }
  notify({ title: outcome.error.conflict ? "Configuración cambiada en otro terminal" : "No se guardó", description: outcome.error.message, variant: "destructive", duration: 6000 });
  return false;
}

type BusinessField = keyof FiscalSettingsRecord["businessData"];

export function FiscalSettings(props: { client?: AEATClient }) {
  const client = props.client ?? getAEATClient();
  const settings = () => client.settings.settings();
  const editable = () => can("terminalSettings");
  // Edits not yet saved, over the stored values (which may change from another terminal meanwhile).
  const [edits, setEdits] = createSignal<Partial<FiscalSettingsRecord["businessData"]>>({});
  const [bridgeEdit, setBridgeEdit] = createSignal<{ bridgeUrl?: string; requestTimeout?: number }>({});
  const [saving, setSaving] = createSignal(false);
  const business = () => ({ ...settings().businessData, ...edits() });
  const complete = () => businessComplete({ businessData: business() });
  const dirty = () => Object.keys(edits()).length > 0;
  const edit = (field: BusinessField, value: string) => setEdits({ ...edits(), [field]: value });

  onCleanup(
    client.onConnectionChange((status) => {
      if (status.isConnected) notify({ title: "AEAT conectado", description: "Conexión establecida con el servicio VERI*FACTU", duration: 3000 });
    }),
  );
  onCleanup(client.onError((message) => notify({ title: "Error AEAT", description: message, variant: "destructive", duration: 5000 })));

  async function saveBusiness() {
    setSaving(true);
    try {
      const outcome = await client.settings.save({ businessData: edits() });
      if (reportSave(outcome, "Datos fiscales guardados para todos los terminales")) setEdits({});
    } finally {
      setSaving(false);
    }
  }

  async function saveBridge() {
    const change = bridgeEdit();
    const outcome = await client.updateConfig({ ...(change.bridgeUrl !== undefined ? { externalUrl: change.bridgeUrl.trim() } : {}), ...(change.requestTimeout !== undefined ? { requestTimeout: change.requestTimeout } : {}) });
    if (reportSave(outcome, "Conexión con el puente AEAT guardada")) setBridgeEdit({});
  }

  async function chooseEnvironment(value: string) {
    const environment: AEATEnvironment = value === "production" ? "production" : "test";
    if (environment === settings().environment) return;
    reportSave(await client.settings.save({ environment }), environment === "test" ? "Entorno de pruebas" : "Entorno de producción");
  }

  async function verify() {
    const result = await client.testConnection();
    if (!result.ok) notify({ title: "Conexión fallida", description: result.error.message, variant: "destructive", duration: 5000 });
    else if (result.value.isConnected) notify({ title: "Conexión correcta", description: "El servicio AEAT está disponible", duration: 3000 });
    else notify({ title: "Conexión fallida", description: connectionFailureText(result.value), variant: "destructive", duration: 5000 });
  }

  const pill = () => statusPill(true, client.isLoading(), client.isConnected(), complete());
  const throughServer = () => client.settings.source().kind === "server";
  const sidecar = () => client.sidecar.state();
  const sidecarText = () => {
    const s = sidecar();
    if (s.status === "running") return { text: "En ejecución", dot: "green" };
    if (s.status === "starting") return { text: "Iniciando...", dot: "yellow" };
    if (s.status === "stopping") return { text: "Deteniendo...", dot: "yellow" };
    if (s.status === "error") return { text: s.error || "Error", dot: "red" };
    return { text: "Detenido", dot: "grey" };
  };
  const numberOr = (text: string, fallback: number) => {
    const n = parseInt(text, 10);
    return Number.isNaN(n) ? fallback : n;
  };
  const env = () => effectiveEnvironment(settings());
  const served = () => servedLabel(settings().servedEnvironment);

  return (
    <div class="space-y-4" data-testid="fiscal-settings">
      <Card>
        <div class="flex flex-wrap items-start justify-between gap-4">
          <div>
            <h3 class="text-lg font-semibold">VERI*FACTU</h3>
            <p class="text-sm text-muted-foreground">
              Registro de facturación con remisión a la Agencia Tributaria (AEAT): Ley 11/2021, Real Decreto 1007/2023 y Orden HAC/1177/2024.
            </p>
          </div>
          <div class="flex flex-wrap items-center gap-2">
            <SimulationMark settings={settings()} />
            <span class="inline-flex shrink-0 items-center gap-2 rounded-full border border-border px-3 py-1 text-sm" data-testid="aeat-status-pill" data-dot={pill().dot}>
              <span class={`h-2 w-2 rounded-full ${DOT_CLASS[pill().dot]}`} />
              {pill().word}
            </span>
          </div>
        </div>
        <Show when={!editable()}>
          <p class="mt-3 text-sm text-muted-foreground" data-testid="fiscal-read-only">
            {READ_ONLY_TEXT}
          </p>
        </Show>
        <div class="mt-4 grid gap-4 md:grid-cols-2">
          <div class="flex flex-col gap-1.5 text-sm" data-testid="aeat-mode">
            <span class="font-medium">Modo</span>
            <span class="flex h-10 items-center rounded-[var(--radius)] border border-input bg-muted/40 px-3 font-semibold" data-testid="aeat-mode-value">
              VERI*FACTU
            </span>
            <span class="text-xs text-muted-foreground" data-testid="aeat-mode-reason">
              {FIXED_MODE_REASON}
            </span>
          </div>
          <div>
            <ChoiceSelect
              label="Entorno"
              placeholder="Selecciona entorno"
              choices={ENVIRONMENT_CHOICES}
              value={settings().environment}
              disabled={!editable()}
              onChange={(v) => void chooseEnvironment(v)}
              testId="aeat-environment"
            />
            <p class="mt-1 text-xs text-muted-foreground">
              {settings().environment === "test" ? "Los datos enviados NO tienen trascendencia tributaria" : "Los datos enviados SÍ tienen trascendencia tributaria"}
            </p>
            <Show when={served()}>
              <p class="mt-1 text-xs" data-testid="aeat-served-environment">
                El puente AEAT atiende: <span class="font-semibold">{served()}</span>
              </p>
            </Show>
          </div>
        </div>
      </Card>

      <Card title="Datos Fiscales" description="Datos del obligado tributario que figuran en cada factura (los mismos en todos los terminales)">
        <div class="space-y-3">
          <Show when={!complete()}>
            <div class="flex gap-2 rounded border border-yellow-500/50 bg-yellow-500/10 p-3 text-sm" data-testid="fiscal-incomplete">
              <AlertTriangle size={16} />
              <div>
                <p class="font-semibold">Configuración incompleta</p>
                <p>El NIF y la razón social son obligatorios para cobrar y registrar las ventas en la AEAT</p>
              </div>
            </div>
          </Show>
          <div class="grid gap-3 md:grid-cols-2">
            <Field label="NIF/CIF *" hint="NIF o CIF de la empresa">
              <input
                class={inputClass}
                placeholder="B12345678"
                maxLength={9}
                disabled={!editable()}
                value={business().nif}
                onInput={(e) => {
                  const upper = e.currentTarget.value.toUpperCase().slice(0, 9);
                  e.currentTarget.value = upper;
                  edit("nif", upper);
                }}
                data-testid="aeat-nif"
              />
            </Field>
            <Field label="Razón social *" hint="Nombre o razón social de la empresa">
              <input class={inputClass} placeholder="Mi Empresa S.L." disabled={!editable()} value={business().nombreRazon} onInput={(e) => edit("nombreRazon", e.currentTarget.value)} data-testid="aeat-name" />
            </Field>
            <Field label="Serie de factura" hint="Prefijo del número de factura (VLM → VLM2026-000001)">
              <input class={inputClass} placeholder="VLM" disabled={!editable()} value={business().serieFactura} onInput={(e) => edit("serieFactura", e.currentTarget.value)} data-testid="aeat-series" />
            </Field>
            <Field label="Descripción de las operaciones" hint="Descripción de cada factura">
              <input
                class={inputClass}
                placeholder="Venta de servicios de hostelería"
                disabled={!editable()}
                value={business().descripcionOperacion}
                onInput={(e) => edit("descripcionOperacion", e.currentTarget.value)}
                data-testid="aeat-description"
              />
            </Field>
          </div>
          <Show when={editable()}>
            <div class="flex justify-end gap-2">
              <Show when={dirty()}>
                <Button variant="outline" onClick={() => setEdits({})} data-testid="aeat-business-discard">
                  Descartar cambios
                </Button>
              </Show>
              <Button disabled={!dirty() || saving()} onClick={() => void saveBusiness()} data-testid="aeat-business-save">
                <Show when={saving()}>
                  <Loader2 size={16} class="animate-spin" />
                </Show>
                Guardar datos fiscales
              </Button>
            </div>
          </Show>
        </div>
      </Card>

      <Card title="Conexión con el puente AEAT">
        <div class="space-y-3">
          <Field
            label="Dirección del puente AEAT"
            hint={throughServer() ? "Vacío: el puente del servidor de la caja. Los terminales llegan a él a través del servidor." : "Vacío: el puente de este equipo (http://127.0.0.1:3001)"}
          >
            <input
              class={inputClass}
              placeholder="http://127.0.0.1:3001"
              disabled={!editable()}
              value={bridgeEdit().bridgeUrl ?? settings().bridgeUrl}
              onInput={(e) => setBridgeEdit({ ...bridgeEdit(), bridgeUrl: e.currentTarget.value })}
              data-testid="aeat-url"
            />
          </Field>
          <Field label="Tiempo de espera (ms)" hint="Tiempo máximo de espera de las respuestas de la AEAT (1000 a 120000)">
            <input
              class={inputClass}
              type="number"
              placeholder="30000"
              disabled={!editable()}
              value={bridgeEdit().requestTimeout ?? settings().requestTimeout}
              onInput={(e) => setBridgeEdit({ ...bridgeEdit(), requestTimeout: numberOr(e.currentTarget.value, settings().requestTimeout) })}
              data-testid="aeat-timeout"
            />
          </Field>
          <div class="flex flex-wrap gap-2">
            <Show when={editable()}>
              <Button disabled={Object.keys(bridgeEdit()).length === 0} onClick={() => void saveBridge()} data-testid="aeat-bridge-save">
                Guardar
              </Button>
            </Show>
            <Button variant="outline" disabled={client.isLoading()} onClick={() => void verify()}>
              <Show when={client.isLoading()}>
                <Loader2 size={16} class="animate-spin" />
              </Show>
              Verificar conexión con servidor AEAT
            </Button>
          </div>
          <Show when={client.connectionStatus().lastCheck}>
            <p class="text-xs text-muted-foreground">Última verificación: {client.connectionStatus().lastCheck!.toLocaleTimeString("es-ES")}</p>
          </Show>
          <Show when={client.connectionStatus().lastCheck && !client.isConnected() && !client.isLoading()}>
            <p class="text-sm text-destructive" role="status" data-testid="aeat-connection-result">
              {connectionFailureText(client.connectionStatus())}
            </p>
          </Show>
        </div>
      </Card>

      <Show when={client.config().mode === "sidecar" && client.isSidecarAvailable()}>
        <Card title="Servicio integrado">
          <div class="space-y-3">
            <p class="flex items-center gap-2 text-sm" data-testid="sidecar-status">
              <span class={`h-2 w-2 rounded-full ${DOT_CLASS[sidecarText().dot]}`} />
              <span>{sidecarText().text}</span>
              <Show when={sidecar().pid}>
                <span class="text-muted-foreground" data-testid="sidecar-pid">PID: {sidecar().pid}</span>
              </Show>
            </p>
            <div class="flex gap-2">
              <Button disabled={sidecar().status === "running" || sidecar().status === "starting"} onClick={() => void client.startSidecar()}>
                <Play size={16} /> Iniciar
              </Button>
              <Button variant="outline" disabled={sidecar().status === "stopped" || sidecar().status === "stopping"} onClick={() => void client.stopSidecar()}>
                <Square size={16} /> Detener
              </Button>
              <Button variant="outline" aria-label="Reiniciar" disabled={sidecar().status === "stopped"} onClick={() => void client.restartSidecar()}>
                <RotateCw size={16} />
              </Button>
            </div>
            <Field label="Puerto" hint="Puerto del servicio en este equipo (reinícielo si lo cambia)">
              <input
                class={inputClass}
                type="number"
                placeholder="3001"
                value={client.config().sidecarPort}
                disabled={sidecar().status === "running" || !editable()}
                onInput={(e) => void client.updateConfig({ sidecarPort: numberOr(e.currentTarget.value, 3001) })}
              />
            </Field>
            <SwitchField
              label="Inicio automático"
              description="Iniciar el servicio al abrir la aplicación"
              checked={client.config().autoStartSidecar}
              disabled={!editable()}
              onChange={(v) => void client.updateConfig({ autoStartSidecar: v })}
            />
          </div>
        </Card>
      </Show>

      <Card title="Certificados digitales">
        <div class="space-y-2 text-sm">
          <p>Los certificados digitales se configuran en el puente AEAT (variables PFX_PATH y PFX_PASSWORD de su archivo .env). Sin certificado, el puente simula la AEAT.</p>
          <div class="flex flex-wrap gap-3">
            <a class="inline-flex items-center gap-1 text-primary underline" href="https://www.sede.fnmt.gob.es/certificados" target="_blank" rel="noopener noreferrer">
              Obtener certificado FNMT <ExternalLink size={14} />
            </a>
            <a class="inline-flex items-center gap-1 text-primary underline" href="https://www.agenciatributaria.es/AEAT.desarrolladores/" target="_blank" rel="noopener noreferrer">
              Portal de desarrolladores de la AEAT <ExternalLink size={14} />
            </a>
          </div>
          <p>
            Entorno actual: {env() === "test" ? "Pruebas" : "Producción"} ({AEAT_HOSTS[env()].label})
          </p>
          <p>Tipo recomendado: certificado de sello para un TPV automatizado</p>
        </div>
      </Card>

      <Show when={client.connectionStatus().circuitBreaker}>
        {(cb) => (
          <Card title="Estado del sistema">
            <div class="grid grid-cols-2 gap-2 text-sm" data-testid="aeat-system-state">
              <span>Protección ante fallos:</span>
              <span class={cb().state === "CLOSED" ? "text-green-600" : cb().state === "OPEN" ? "text-red-600" : "text-yellow-600"}>{cb().state}</span>
              <span>Fallos:</span>
              <span>{cb().failures}</span>
              <span>Éxitos:</span>
              <span>{cb().successes}</span>
              <span>Dirección:</span>
              <span class="truncate font-mono text-xs">{client.connectionStatus().endpoint.slice(0, 30)}...</span>
            </div>
          </Card>
        )}
      </Show>
    </div>
  );
}

export default FiscalSettings;
