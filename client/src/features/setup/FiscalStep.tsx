/**
 * "Conexión con la AEAT": the environment (pruebas / producción) and the
 * bridge address of the bar's fiscal configuration, with the same
 * connection test as Ajustes → VERI*FACTU once they are stored.
 */
import { createEffect, createSignal, on, onMount, Show } from "solid-js";
import { connectionFailureText, getAEATClient } from "../fiscal";
import { defaultExternalUrl } from "../../lib/fiscal/aeatConfig";
import { checkFiscal, type FiscalForm } from "./setupSteps";
import { SetupField, SetupInput, SetupSelect, StepActions } from "./SetupControls";
import { createBusyGuard } from "./busyGuard";
import { Button } from "../../ui/ui";

const ENVIRONMENTS = [
  { value: "test" as const, label: "Pruebas (sin efectos fiscales)" },
  { value: "production" as const, label: "Producción (registros reales)" },
];

export function FiscalStep(props: { onDone: () => void; onSkip: () => void }) {
  const client = getAEATClient();
  const settings = client.settings;
  const stored = (): FiscalForm => ({ environment: settings.settings().environment, bridgeUrl: settings.settings().bridgeUrl });
  const [form, setForm] = createSignal<FiscalForm>(stored());
  const [touched, setTouched] = createSignal(false);
  const [errors, setErrors] = createSignal<Partial<Record<string, string>>>({});
  const { busy, run } = createBusyGuard();
  const [message, setMessage] = createSignal<{ text: string; ok: boolean } | null>(null);

  onMount(() => {
    if (!settings.loaded()) void settings.load();
  });
  createEffect(on(() => JSON.stringify(stored()), () => !touched() && setForm(stored())));

  const edit = <K extends keyof FiscalForm>(field: K, value: FiscalForm[K]) => {
    setTouched(true);
    setForm({ ...form(), [field]: value });
  };

  const store_ = async (): Promise<boolean> => {
    const checked = checkFiscal(form());
    if (!checked.ok) {
      setErrors(checked.errors);
      return false;
    }
    setErrors({});
    const outcome = await settings.save(checked.value);
    if (!outcome.ok) {
      setMessage({ text: outcome.error.message, ok: false });
      return false;
    }
    setTouched(false);
    return true;
  };

  const test = () =>
    run(async () => {
      setMessage(null);
      if (!(await store_())) return;
      const result = await client.testConnection();
      if (result.ok && result.value.isConnected) setMessage({ text: "Conexión correcta: el servicio de la AEAT responde.", ok: true });
      else {
        const reason = result.ok ? connectionFailureText(result.value) : result.error.message;
        setMessage({ text: `Sin conexión con la AEAT: ${reason}. Las ventas se guardan y se enviarán cuando vuelva.`, ok: false });
      }
    });

  const save = () =>
    run(async () => {
      if (await store_()) props.onDone();
    });

  return (
    <div data-testid="setup-fiscal">
      <p class="mb-4 text-sm text-muted-foreground">
        Cada venta se registra en la Agencia Tributaria (VERI*FACTU). Empieza en pruebas hasta comprobar que todo funciona.
      </p>
      <div class="grid gap-4 sm:grid-cols-2">
        <SetupField id="setup-fiscal-environment" label="Entorno" error={errors().environment}>
          <SetupSelect id="setup-fiscal-environment" value={form().environment} choices={ENVIRONMENTS} onChange={(v) => edit("environment", v)} />
        </SetupField>
        <SetupField id="setup-fiscal-bridge" label="Dirección del puente AEAT" hint={`Vacía: ${defaultExternalUrl()}`} error={errors().bridgeUrl}>
          <SetupInput id="setup-fiscal-bridge" value={form().bridgeUrl} invalid={!!errors().bridgeUrl} placeholder={defaultExternalUrl()} onInput={(v) => edit("bridgeUrl", v)} />
        </SetupField>
      </div>
      <Show when={message()}>
        {(shown) => (
          <p class={`mt-4 text-sm ${shown().ok ? "" : "text-destructive"}`} role="status" data-testid="setup-fiscal-result" data-ok={String(shown().ok)}>
            {shown().text}
          </p>
        )}
      </Show>
      <StepActions busy={busy()} skippable onSave={() => void save()} onSkip={props.onSkip}>
        <Button variant="outline" disabled={busy()} onClick={() => void test()} data-testid="setup-fiscal-test">
          Probar conexión
        </Button>
      </StepActions>
    </div>
  );
}
