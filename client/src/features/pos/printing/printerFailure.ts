/**
 * Why the printer could not be used, as thermal-printer-cli says it: one line
 * "Error [CODE]: text" with a stable code and a Spanish sentence, passed on
 * unchanged by tpv-server and the desktop host. The screens show the sentence
 * as it is ("No se encuentra el dispositivo /dev/usb/lp0").
 */

export interface PrinterFailure {
  /** The tool's reason code (CONNECTION_REFUSED, DEVICE_MISSING, PAPER_OUT...) or the server's. */
  code: string;
  /** The sentence to show, in Spanish. */
  message: string;
}

const FAILURE_LINE = /^Error \[([A-Z_]+)\]: (.+)$/m;

/** The first failure line in the texts given (standard output, standard error), or null. */
export function printerFailureIn(...texts: string[]): PrinterFailure | null {
  for (const text of texts) {
    const found = FAILURE_LINE.exec(text);
    if (found) return { code: found[1]!, message: found[2]!.trim() };
  }
  return null;
}

/** A failed run of the printer tool (or of the service that runs it), with its reason. */
export class PrinterToolError extends Error {
  constructor(readonly failure: PrinterFailure) {
    super(failure.message);
    this.name = "PrinterToolError";
  }
}

/** The reason a run that exited with `code` gives; a run without a reason line says what it could. */
export function failureOfRun(run: { code: number | null; stdout: string; stderr: string }): PrinterFailure {
  const stated = printerFailureIn(run.stderr, run.stdout);
  if (stated) return stated;
  const firstLine = run.stderr.split("\n").find((line) => line.trim() !== "")?.trim();
  if (run.code === null) return { code: "KILLED", message: "La herramienta de impresión se detuvo antes de terminar" };
  return { code: `EXIT_${run.code}`, message: firstLine || `La herramienta de impresión terminó con el código ${run.code}` };
}

/** The reason behind anything a print or drawer call threw. */
export function printerFailureOf(error: unknown): PrinterFailure {
  if (error instanceof PrinterToolError) return error.failure;
  const text = error instanceof Error ? error.message : String(error);
  return printerFailureIn(text) ?? { code: "UNKNOWN", message: text || "Error desconocido de la impresora" };
}
