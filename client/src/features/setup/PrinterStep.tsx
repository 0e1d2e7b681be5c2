/**
 * "Impresora de tickets": address, paper width and code page, stored as
 * the printer options every terminal reads (the same record as Ajustes →
 * Impresión), and "Probar", which prints the test ticket through the usual
 * printing path once the options are stored.
 */
import { createEffect, createSignal, on, Show } from "solid-js";
import { printerFailureIn, printerSettingsSettled, printTestTicket } from "../pos";
import { getAppStore } from "../../lib/store/appStore";
import { DEFAULT_PRINTER_OPTIONS, type ThermalPrinterOptions } from "../../lib/printerOptions";
import { notify } from "../../ui/toast";
import { Button } from "../../ui/ui";
import { checkPrinter, CODE_PAGES, PRINTER_WIDTHS, type PrinterForm } from "./setupSteps";
import { SetupField, SetupInput, SetupSelect, StepActions } from "./SetupControls";
import { createBusyGuard } from "./busyGuard";

/** The printer options with the paper width the printer tool reads. */
type StoredPrinter = ThermalPrinterOptions & { width?: number };

const WIDTH_CHOICES = PRINTER_WIDTHS.map((w) => ({ value: w as number, label: w === 48 ? "80 mm (48 caracteres)" : "58 mm (32 caracteres)" }));

export function printerFormOf(stored: StoredPrinter | null): PrinterForm {
  return {
    interface: stored?.interface ?? "",
    width: stored?.width === 32 ? 32 : 48,
    characterSet: stored?.characterSet || CODE_PAGES[0].value,
  };
}

/** The code pages offered: the recommended ones, and the one already stored when it is another. */
function codePageChoices(kept: string | undefined): { value: string; label: string }[] {
  const listed: { value: string; label: string }[] = [...CODE_PAGES];
  return kept && !listed.some((p) => p.value === kept) ? [...listed, { value: kept, label: `${kept} (la actual)` }] : listed;
}

export function PrinterStep(props: { onDone: () => void; onSkip: () => void }) {
  const store = getAppStore();
  const stored = () => store.state.thermalPrinterOptions as StoredPrinter | null;
  const [form, setForm] = createSignal<PrinterForm>(printerFormOf(stored()));
  const [touched, setTouched] = createSignal(false);
  const [errors, setErrors] = createSignal<Partial<Record<string, string>>>({});
  const { busy, run } = createBusyGuard();
  const [testResult, setTestResult] = createSignal<{ text: string; ok: boolean } | null>(null);

  // Options read from the store after the step opened fill it until the administrador types.
  createEffect(on(() => JSON.stringify(stored()), () => !touched() && setForm(printerFormOf(stored()))));

  const edit = <K extends keyof PrinterForm>(field: K, value: PrinterForm[K]) => {
    setTouched(true);
    setForm({ ...form(), [field]: value });
  };

  /** Stores the options (kept fields the assistant does not ask for as they were); false when the form is wrong. */
  const store_ = async (): Promise<boolean> => {
    const checked = checkPrinter(form(), stored()?.characterSet);
    if (!checked.ok) {
      setErrors(checked.errors);
      return false;
    }
    setErrors({});
    const base = stored() ?? { ...DEFAULT_PRINTER_OPTIONS };
    const next: StoredPrinter = { ...base, interface: checked.value.interface, width: checked.value.width, characterSet: checked.value.characterSet };
    store.setThermalPrinterOptions({ ...next } as Record<string, unknown>);
    // The write starts from the store's change; wait for it before anything prints with the file.
    await Promise.resolve();
    await printerSettingsSettled();
    setTouched(false);
    return true;
  };

  const tryPrint = () =>
    run(async () => {
      setTestResult(null);
      if (!(await store_())) return;
      const output = await printTestTicket({ toast: notify });
      const ok = output !== "" && !/error/i.test(output);
      // The tool says why it failed ("No se encuentra el dispositivo …"); show that, not a guess.
      const reason = printerFailureIn(output)?.message;
      setTestResult(ok ? { text: "Ticket de prueba enviado a la impresora.", ok } : { text: reason ? `No se pudo imprimir: ${reason}.` : "La impresora no respondió. Revise la dirección y que esté encendida.", ok });
    });

  const save = () =>
    run(async () => {
      if (await store_()) props.onDone();
    });

  return (
    <div data-testid="setup-printer">
      <p class="mb-4 text-sm text-muted-foreground">La impresora de tickets y el cajón conectado a ella. Puedes configurarla más tarde en Ajustes → Impresión.</p>
      <div class="grid gap-4 sm:grid-cols-2">
        <div class="sm:col-span-2">
          <SetupField id="setup-printer-address" label="Dirección de la impresora" hint="Red: tcp://192.168.1.50:9100 · Puerto serie: //COM3 · Dispositivo: /dev/usb/lp0" error={errors().interface}>
            <SetupInput id="setup-printer-address" value={form().interface} invalid={!!errors().interface} placeholder="tcp://192.168.1.50:9100" onInput={(v) => edit("interface", v)} />
          </SetupField>
        </div>
        <SetupField id="setup-printer-width" label="Ancho del papel" error={errors().width}>
          <SetupSelect id="setup-printer-width" value={form().width} choices={WIDTH_CHOICES} onChange={(v) => edit("width", v)} />
        </SetupField>
        <SetupField id="setup-printer-code-page" label="Página de códigos" error={errors().characterSet}>
          <SetupSelect id="setup-printer-code-page" value={form().characterSet} choices={codePageChoices(stored()?.characterSet)} onChange={(v) => edit("characterSet", v)} />
        </SetupField>
      </div>
      <Show when={testResult()}>
        {(result) => (
          <p class={`mt-4 text-sm ${result().ok ? "" : "text-destructive"}`} role="status" data-testid="setup-printer-result" data-ok={String(result().ok)}>
            {result().text}
          </p>
        )}
      </Show>
      <StepActions busy={busy()} skippable onSave={() => void save()} onSkip={props.onSkip}>
        <Button variant="outline" disabled={busy()} onClick={() => void tryPrint()} data-testid="setup-printer-test">
          Probar
        </Button>
      </StepActions>
    </div>
  );
}
