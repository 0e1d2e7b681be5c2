/**
 * "Datos del negocio": razón social, NIF (checked with its control
 * character) and invoice series, saved in the bar's fiscal configuration,
 * the one every terminal reads. Cannot be skipped: no sale is invoiced
 * without them.
 */
import { createEffect, createSignal, on, onMount, Show } from "solid-js";
import { getFiscalSettings } from "../../lib/fiscal/fiscalSettings";
import { checkBusiness, type BusinessForm } from "./setupSteps";
import { SetupField, SetupInput, StepActions } from "./SetupControls";

export function BusinessStep(props: { onDone: () => void }) {
  const settings = getFiscalSettings();
  const stored = (): BusinessForm => {
    const b = settings.settings().businessData;
    return { nombreRazon: b.nombreRazon, nif: b.nif, serieFactura: b.serieFactura };
  };
  const [form, setForm] = createSignal<BusinessForm>(stored());
  const [touched, setTouched] = createSignal(false);
  const [errors, setErrors] = createSignal<Partial<Record<string, string>>>({});
  const [saveError, setSaveError] = createSignal("");
  const [busy, setBusy] = createSignal(false);

  onMount(() => {
    if (!settings.loaded()) void settings.load();
  });
  // What the store holds fills the form until the administrador types.
  createEffect(on(() => JSON.stringify(stored()), () => !touched() && setForm(stored())));

  const edit = (field: keyof BusinessForm, value: string) => {
    setTouched(true);
    setForm({ ...form(), [field]: value });
  };

  const save = async () => {
    setSaveError("");
    const checked = checkBusiness(form());
    if (!checked.ok) {
      setErrors(checked.errors);
      return;
    }
    setErrors({});
    setBusy(true);
    try {
      const outcome = await settings.save({ businessData: checked.value });
      if (!outcome.ok) {
        setSaveError(outcome.error.message);
        return;
      }
      setTouched(false);
      props.onDone();
    } finally {
      setBusy(false);
    }
  };

  return (
    <div data-testid="setup-business">
      <p class="mb-4 text-sm text-muted-foreground">
        Estos datos aparecen en cada ticket y en los registros que se envían a la Agencia Tributaria. Son obligatorios para vender.
      </p>
      <div class="grid gap-4 sm:grid-cols-2">
        <div class="sm:col-span-2">
          <SetupField id="setup-business-name" label="Razón social" error={errors().nombreRazon}>
            <SetupInput id="setup-business-name" value={form().nombreRazon} invalid={!!errors().nombreRazon} onInput={(v) => edit("nombreRazon", v)} autocomplete="organization" />
          </SetupField>
        </div>
        <SetupField id="setup-business-nif" label="NIF / CIF" hint="Nueve caracteres, por ejemplo B12345674." error={errors().nif}>
          <SetupInput id="setup-business-nif" value={form().nif} invalid={!!errors().nif} onInput={(v) => edit("nif", v)} maxLength={12} />
        </SetupField>
        <SetupField id="setup-business-series" label="Serie de las facturas" hint="Letras sin tilde, números o - / _ (hasta 20)." error={errors().serieFactura}>
          <SetupInput id="setup-business-series" value={form().serieFactura} invalid={!!errors().serieFactura} onInput={(v) => edit("serieFactura", v)} maxLength={20} />
        </SetupField>
      </div>
      <Show when={saveError()}>
        <p class="mt-4 text-sm text-destructive" role="alert" data-testid="setup-business-save-error">
          {saveError()}
        </p>
      </Show>
      <StepActions busy={busy()} skippable={false} onSave={() => void save()} onSkip={() => {}} />
    </div>
  );
}
