/**
 * The printer options of the settings' printing section, with the test print
 * and connection test buttons and the dialogs that show their outcome.
 */
import { Slider } from "@kobalte/core/slider";
import PrinterIcon from "lucide-solid/icons/printer";
import WifiIcon from "lucide-solid/icons/wifi";
import { createSignal, For } from "solid-js";
import { Button, Modal, SwitchField } from "../../../ui/ui";
import { BREAK_LINE_MODES, CHARACTER_SETS, LINE_CHARACTERS, PRINTER_TYPES, TIMEOUT_RANGE } from "./printerChoices";
import type { ThermalPrinterOptions } from "../../../lib/printerOptions";
import { ChoiceSelect, plainChoices } from "../../../ui/ChoiceSelect";
import { connectionReading, printReading } from "./testReadings";

export interface PrinterOptionsFormProps {
  options: ThermalPrinterOptions;
  onOptionsChange: (options: ThermalPrinterOptions) => void;
  onPrintTestTicket: () => Promise<string>;
  onTestConnection: () => Promise<string>;
}

const DEFAULT_TIMEOUT = 3000;

/** The options chosen from a fixed list of texts, below the connection. */
const TEXT_SELECTS: { key: "characterSet" | "breakLine" | "lineCharacter"; label: string; placeholder: string; options: readonly string[]; testId: string }[] = [
  { key: "characterSet", label: "Conjunto de Caracteres", placeholder: "Seleccionar conjunto", options: CHARACTER_SETS, testId: "printer-character-set" },
  { key: "breakLine", label: "Modo de Corte de Línea", placeholder: "Seleccionar modo", options: BREAK_LINE_MODES, testId: "printer-break-line" },
  { key: "lineCharacter", label: "Caracter de Línea", placeholder: "Seleccionar", options: LINE_CHARACTERS, testId: "printer-line-character" },
];

export function PrinterOptionsForm(props: PrinterOptionsFormProps) {
  const [connectionOpen, setConnectionOpen] = createSignal(false);
  const [connectionResult, setConnectionResult] = createSignal<string | null>(null);
  const [printOpen, setPrintOpen] = createSignal(false);
  const [printResult, setPrintResult] = createSignal("");

  /** A copy of the options in which only one field differs. */
  const change = <K extends keyof ThermalPrinterOptions>(key: K, value: ThermalPrinterOptions[K]) =>
    props.onOptionsChange({ ...props.options, [key]: value });

  const timeout = () => {
    const value = Number(props.options.options?.timeout);
    return Number.isFinite(value) ? value : DEFAULT_TIMEOUT;
  };
  const setTimeoutValue = (value: number) =>
    props.onOptionsChange({ ...props.options, options: { ...props.options.options, timeout: value } });

  const testConnection = async () => {
    setConnectionOpen(true);
    try {
      setConnectionResult(await props.onTestConnection());
    } catch {
      // The handler has already reported it; the dialog keeps its last reading.
    }
  };

  const printTest = async () => {
    setPrintOpen(true);
    try {
      setPrintResult(await props.onPrintTestTicket());
    } catch {
      // Keeps the last reading, as for the connection test.
    }
  };

  return (
    <div class="space-y-5" data-testid="printer-options-form">
      <ChoiceSelect
        label="Tipo de Impresora"
        placeholder="Seleccionar tipo"
        choices={plainChoices(PRINTER_TYPES)}
        value={props.options.type}
        onChange={(value) => change("type", value)}
        testId="printer-type"
      />
      <div class="flex flex-col gap-1.5">
        <label for="printer-interface" class="text-sm font-medium">
          Interfaz de Conexión
        </label>
        <input
          id="printer-interface"
          data-testid="printer-interface"
          class="h-10 rounded-[var(--radius)] border border-input bg-background px-3 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          placeholder="tcp://xxx.xxx.xxx.xxx"
          value={props.options.interface ?? ""}
          onInput={(event) => change("interface", event.currentTarget.value)}
        />
      </div>
      <For each={TEXT_SELECTS}>
        {(field) => (
          <ChoiceSelect
            label={field.label}
            placeholder={field.placeholder}
            choices={plainChoices(field.options)}
            value={props.options[field.key]}
            onChange={(value) => change(field.key, value)}
            testId={field.testId}
          />
        )}
      </For>
      <Slider
        class="flex flex-col gap-3"
        minValue={TIMEOUT_RANGE.min}
        maxValue={TIMEOUT_RANGE.max}
        step={TIMEOUT_RANGE.step}
        value={[timeout()]}
        onChange={(values) => setTimeoutValue(values[0])}
        data-testid="printer-timeout"
      >
        <Slider.Label class="text-sm font-medium">{`Tiempo de Espera: ${timeout()}ms`}</Slider.Label>
        <Slider.Track class="relative h-2 w-full rounded-full bg-secondary">
          <Slider.Fill class="absolute h-full rounded-full bg-primary" />
          {/* The thumb is the slider (role, keys, name from the label); a range input inside it would be a control within a control. */}
          <Slider.Thumb class="-top-1.5 block h-5 w-5 rounded-full border-2 border-primary bg-background focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring" />
        </Slider.Track>
      </Slider>
      <SwitchField
        label="Eliminar Caracteres Especiales"
        checked={Boolean(props.options.removeSpecialCharacters)}
        onChange={(checked) => change("removeSpecialCharacters", checked)}
        testId="printer-remove-special"
      />
      <div class="flex flex-wrap gap-3">
        <Button variant="outline" onClick={() => void printTest()} data-testid="printer-test-print">
          <PrinterIcon size={18} /> Imprimir Ticket de Prueba
        </Button>
        <Button variant="outline" onClick={() => void testConnection()} data-testid="printer-test-connection">
          <WifiIcon size={18} /> Probar Conexión
        </Button>
      </div>

      <Modal open={connectionOpen()} onOpenChange={setConnectionOpen} title="Estado de la Conexión">
        <p data-testid="connection-status">{connectionReading(connectionResult())}</p>
      </Modal>
      <Modal open={printOpen()} onOpenChange={setPrintOpen} title="Estado de la Impresión">
        <p data-testid="print-status">{printReading(printResult())}</p>
      </Modal>
    </div>
  );
}
