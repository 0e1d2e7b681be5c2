/**
 * The "VERI*FACTU" section of the settings: mode and environment, external
 * server, the integrated bridge, fiscal data, invoicing options, certificates
 * and the bridge's circuit breaker. Every change is stored at once.
 */
import { AlertTriangle, ExternalLink, Loader2, Play, RotateCw, Square } from "lucide-solid";
import { createSignal, onCleanup, Show } from "solid-js";
import { notify } from "../core/shell/toast";
import { Button, Card, SwitchField } from "../core/shell/ui";
import { isDesktopHost } from "../core/host";
import { getAEATClient } from "./AEATClient";
import { AEAT_HOSTS, defaultExternalUrl, environmentOf, type AEATBusinessData, type AEATMode } from "./aeatConfig";
import { ChoiceSelect } from "../core/shell/ChoiceSelect";


const MODE_HINTS: Record<AEATMode, string> = {
  disabled: "Las facturas no se enviaran a AEAT",
  external: "Conecta a un servidor AEAT Bridge ejecutandose externamente",
  sidecar: "El servicio se ejecuta integrado con la aplicacion",
};

const MODE_TOASTS: Record<AEATMode, string> = {
  disabled: "Facturación AEAT deshabilitada",
  external: "Conectando a servidor externo",
  sidecar: "Servicio integrado en la aplicación",
};

function Field(props: { label: string; hint?: string; children: any }) {
  return (
    <label class="flex flex-col gap-1.5 text-sm">
      <span class="font-medium">{props.label}</span>
      {props.children}
      {props.hint ? <span class="text-xs text-muted-foreground">{props.hint}</span> : null}
    </label>
  );
}

const inputClass = "h-10 rounded-[var(--radius)] border border-input bg-background px-3 text-sm disabled:opacity-50";

export function statusPill(enabled: boolean, loading: boolean, connected: boolean, configured: boolean): { word: string; dot: string } {
  const dot = !enabled ? "grey" : connected ? "green" : loading ? "yellow" : configured ? "blue" : "yellow";
  const word = !enabled ? "Deshabilitado" : loading ? "Verificando..." : connected ? "Conectado" : configured ? "Configurado" : "Pendiente de configuración";
  return { word, dot };
}

const DOT_CLASS: Record<string, string> = { grey: "bg-gray-400", yellow: "bg-yellow-500", green: "bg-green-500", blue: "bg-blue-500", red: "bg-red-500" };

export function FiscalSettings() {
  const client = getAEATClient();
  const config = client.config;
  const enabled = () => config().mode !== "disabled";
  const business = () => config().businessData;
  const complete = () => !!business().nif?.trim() && !!business().nombreRazon?.trim();
  const offeredUrl = defaultExternalUrl();
  const [url, setUrl] = createSignal(config().externalUrl || offeredUrl);

  onCleanup(
    client.onConnectionChange((status) => {
      if (status.isConnected) notify({ title: "AEAT Conectado", description: "Conexión establecida con el servicio VERI*FACTU", duration: 3000 });
    }),
  );
  onCleanup(client.onError((message) => notify({ title: "Error AEAT", description: message, variant: "destructive", duration: 5000 })));

  const setBusiness = (change: Partial<AEATBusinessData>) => client.updateConfig({ businessData: { ...business(), ...change } });

  const modes = () => [
    { value: "disabled", label: "Deshabilitado" },
    { value: "external", label: "Servidor Externo" },
    ...(client.isSidecarAvailable() || isDesktopHost() ? [{ value: "sidecar", label: "Integrado (Sidecar)" }] : []),
  ];

  function chooseMode(mode: string) {
    const m = mode as AEATMode;
    if (m === "external") client.updateConfig({ mode: m, externalUrl: url() });
    else client.updateConfig({ mode: m });
    notify({ title: "Modo cambiado", description: MODE_TOASTS[m], duration: 3000 });
  }

  async function verify() {
    const result = await client.testConnection();
    if (!result.ok) notify({ title: "Conexión fallida", description: result.error.message, variant: "destructive", duration: 5000 });
    else if (result.value.isConnected) notify({ title: "Conexión exitosa", description: "El servicio AEAT está disponible", duration: 3000 });
    else notify({ title: "Conexión fallida", description: "No se pudo conectar al servicio", variant: "destructive", duration: 5000 });
  }

  const pill = () => statusPill(enabled(), client.isLoading(), client.isConnected(), complete());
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
  const env = () => environmentOf(config());

  return (
    <div class="space-y-4" data-testid="fiscal-settings">
      <Card>
        <div class="flex items-start justify-between gap-4">
          <div>
            <h3 class="text-lg font-semibold">VERI*FACTU</h3>
            <p class="text-sm text-muted-foreground">
              Integración con el sistema de facturación electrónica de la Agencia Tributaria (AEAT). Cumplimiento normativo Ley 11/2021 — Reglamento VERI*FACTU.
            </p>
          </div>
          <span class="inline-flex shrink-0 items-center gap-2 rounded-full border border-border px-3 py-1 text-sm" data-testid="aeat-status-pill" data-dot={pill().dot}>
            <span class={`h-2 w-2 rounded-full ${DOT_CLASS[pill().dot]}`} />
            {pill().word}
          </span>
        </div>
        <div class="mt-4 grid gap-4 md:grid-cols-2">
          <div>
            <ChoiceSelect label="Modo de Conexion" placeholder="Selecciona modo" choices={modes()} value={config().mode} onChange={chooseMode} testId="aeat-mode" />
            <p class="mt-1 text-xs text-muted-foreground">{MODE_HINTS[config().mode] ?? ""}</p>
          </div>
          <Show when={enabled()}>
            <div>
              <ChoiceSelect
                label="Entorno"
                placeholder="Selecciona entorno"
                choices={[
                  { value: "test", label: "Pruebas (Pre-produccion)" },
                  { value: "production", label: "Produccion" },
                ]}
                value={config().environment}
                onChange={(v) => {
                  client.updateConfig({ environment: v === "production" ? "production" : "test" });
                  notify({ title: "Entorno cambiado", description: v === "test" ? "Usando entorno de pruebas" : "Usando entorno de producción", duration: 3000 });
                }}
                testId="aeat-environment"
              />
              <p class="mt-1 text-xs text-muted-foreground">
                {env() === "test" ? "Los datos enviados NO tienen trascendencia tributaria" : "Los datos enviados SI tienen trascendencia tributaria"}
              </p>
            </div>
          </Show>
        </div>
      </Card>

      <Show when={config().mode === "external"}>
        <Card title="Servidor Externo">
          <div class="space-y-3">
            <Field label="URL del Servidor" hint="Direccion del servidor AEAT Bridge, por ejemplo http://192.168.1.10:3001">
              <div class="flex gap-2">
                <input class={`${inputClass} flex-1`} placeholder={offeredUrl} value={url()} onInput={(e) => setUrl(e.currentTarget.value)} data-testid="aeat-url" />
                <Button
                  onClick={() => {
                    client.updateConfig({ externalUrl: url() });
                    notify({ title: "URL guardada", description: `Servidor externo: ${url()}`, duration: 3000 });
                  }}
                >
                  Guardar
                </Button>
              </div>
            </Field>
            <Button variant="outline" disabled={client.isLoading()} onClick={() => void verify()}>
              <Show when={client.isLoading()}>
                <Loader2 size={16} class="animate-spin" />
              </Show>
              Verificar conexión con servidor AEAT
            </Button>
            <Show when={client.connectionStatus().lastCheck}>
              <p class="text-xs text-muted-foreground">Última verificación: {client.connectionStatus().lastCheck!.toLocaleTimeString("es-ES")}</p>
            </Show>
          </div>
        </Card>
      </Show>

      <Show when={config().mode === "sidecar" && client.isSidecarAvailable()}>
        <Card title="Servicio Integrado">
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
            <Field label="Puerto" hint="Puerto en el que se ejecuta el servicio (reiniciar si se cambia)">
              <input
                class={inputClass}
                type="number"
                placeholder="3001"
                value={config().sidecarPort}
                disabled={sidecar().status === "running"}
                onInput={(e) => client.updateConfig({ sidecarPort: numberOr(e.currentTarget.value, 3001) })}
              />
            </Field>
            <SwitchField
              label="Inicio automatico"
              description="Iniciar el servicio al abrir la aplicacion"
              checked={config().autoStartSidecar}
              onChange={(v) => client.updateConfig({ autoStartSidecar: v })}
            />
          </div>
        </Card>
      </Show>

      <Show when={enabled()}>
        <Card title="Datos Fiscales" description="Datos del obligado tributario para las facturas">
          <div class="space-y-3">
            <Show when={!complete()}>
              <div class="flex gap-2 rounded border border-yellow-500/50 bg-yellow-500/10 p-3 text-sm">
                <AlertTriangle size={16} />
                <div>
                  <p class="font-semibold">Configuracion incompleta</p>
                  <p>El NIF y Razon Social son obligatorios para enviar facturas a AEAT</p>
                </div>
              </div>
            </Show>
            <div class="grid gap-3 md:grid-cols-2">
              <Field label="NIF/CIF *" hint="NIF o CIF de la empresa">
                <input
                  class={inputClass}
                  placeholder="B12345678"
                  maxLength={9}
                  value={business().nif}
                  onInput={(e) => {
                    const upper = e.currentTarget.value.toUpperCase().slice(0, 9);
                    e.currentTarget.value = upper;
                    setBusiness({ nif: upper });
                  }}
                  data-testid="aeat-nif"
                />
              </Field>
              <Field label="Razon Social *" hint="Nombre o razon social de la empresa">
                <input class={inputClass} placeholder="Mi Empresa S.L." value={business().nombreRazon} onInput={(e) => setBusiness({ nombreRazon: e.currentTarget.value })} data-testid="aeat-name" />
              </Field>
              <Field label="Serie de Factura" hint="Prefijo para numero de factura (ej: TPV-2024-001)">
                <input class={inputClass} placeholder="TPV-" value={business().serieFactura} onInput={(e) => setBusiness({ serieFactura: e.currentTarget.value })} data-testid="aeat-series" />
              </Field>
              <div>
                <ChoiceSelect
                  label="Tipo de Factura"
                  placeholder="Selecciona tipo"
                  choices={[
                    { value: "F1", label: "F1 - Factura completa" },
                    { value: "F2", label: "F2 - Factura simplificada (ticket)" },
                  ]}
                  value={business().tipoFactura}
                  onChange={(v) => setBusiness({ tipoFactura: v })}
                  testId="aeat-invoice-type"
                />
                <p class="mt-1 text-xs text-muted-foreground">F2 para tickets, F1 para facturas con datos del cliente</p>
              </div>
              <Field label="Descripcion de Operaciones" hint="Descripcion por defecto en las facturas">
                <input class={inputClass} placeholder="Venta TPV" value={business().descripcionOperacion} onInput={(e) => setBusiness({ descripcionOperacion: e.currentTarget.value })} data-testid="aeat-description" />
              </Field>
            </div>
          </div>
        </Card>

        <Card title="Opciones de Facturacion">
          <div class="space-y-3">
            <div classList={{ "pointer-events-none opacity-50": !complete() }} aria-disabled={!complete()}>
              <SwitchField
                label="Envio automatico"
                description="Enviar facturas a AEAT al completar cada pedido"
                checked={config().autoSendInvoices}
                onChange={(v) => {
                  if (complete()) client.updateConfig({ autoSendInvoices: v });
                }}
                testId="aeat-auto-send"
              />
            </div>
            <Show when={config().autoSendInvoices && !complete()}>
              <p class="text-xs text-yellow-600">Complete los datos fiscales para activar el envio automatico</p>
            </Show>
            <Field label="Timeout (ms)" hint="Tiempo maximo de espera para respuestas de AEAT">
              <input class={inputClass} type="number" placeholder="30000" value={config().requestTimeout} onInput={(e) => client.updateConfig({ requestTimeout: numberOr(e.currentTarget.value, 30000) })} />
            </Field>
          </div>
        </Card>

        <Card title="Certificados Digitales">
          <div class="space-y-2 text-sm">
            <p>Los certificados digitales se configuran en el servidor AEAT Bridge.</p>
            <p>
              Para {config().mode === "sidecar" ? "el sidecar" : "el servidor externo"}, configure las variables de entorno PFX_PATH y PFX_PASSWORD en el archivo .env
            </p>
            <div class="flex flex-wrap gap-3">
              <a class="inline-flex items-center gap-1 text-primary underline" href="https://www.sede.fnmt.gob.es/certificados" target="_blank" rel="noopener noreferrer">
                Obtener certificado FNMT <ExternalLink size={14} />
              </a>
              <a class="inline-flex items-center gap-1 text-primary underline" href="https://www.agenciatributaria.es/AEAT.desarrolladores/" target="_blank" rel="noopener noreferrer">
                Portal desarrolladores AEAT <ExternalLink size={14} />
              </a>
            </div>
            <p>
              Entorno actual: {env() === "test" ? "Pruebas" : "Produccion"} ({AEAT_HOSTS[env()].label})
            </p>
            <p>Tipo recomendado: Certificado de sello para TPV automatizado</p>
          </div>
        </Card>

        <Show when={client.connectionStatus().circuitBreaker}>
          {(cb) => (
            <Card title="Estado del Sistema">
              <div class="grid grid-cols-2 gap-2 text-sm" data-testid="aeat-system-state">
                <span>Circuit Breaker:</span>
                <span class={cb().state === "CLOSED" ? "text-green-600" : cb().state === "OPEN" ? "text-red-600" : "text-yellow-600"}>{cb().state}</span>
                <span>Fallos:</span>
                <span>{cb().failures}</span>
                <span>Exitos:</span>
                <span>{cb().successes}</span>
                <span>Endpoint:</span>
                <span class="truncate font-mono text-xs">{client.connectionStatus().endpoint.slice(0, 30)}...</span>
              </div>
            </Card>
          )}
        </Show>
      </Show>
    </div>
  );
}

export default FiscalSettings;
