/**
 * What the settings screen does with the printer: the two test buttons of the
 * printer options form and the manual cash drawer button, with their toasts.
 */
import { posLogger, type PosLogger } from "../log";
import type { ToastRequest } from "./printAfterPayment";
import { activePrinterTool } from "./activePrinterTool";
import { openCashDrawerOnly, sendPrintSequence, type PrinterToolTransport } from "./printerTool";
import { printerFailureIn, printerFailureOf } from "./printerFailure";

export const TEST_PRINT_SEQUENCE = "isConnected,execute,raw(Hello World)";
export const CONNECTION_TEST_SEQUENCE = "isConnected";

export interface PrinterSettingsDeps {
  tool?: () => PrinterToolTransport;
  toast: (t: ToastRequest) => void;
  log?: PosLogger;
}

/** The tool's failure line for a run that could not complete, so the dialog reads it like any other. */
function failureOutput(error: unknown, prefix = ""): string {
  const failure = printerFailureOf(error);
  return `${prefix}Error [${failure.code}]: ${failure.message}`;
}

/** Test print; returns the tool's output (with the reason line when it failed). */
export async function printTestTicket(deps: PrinterSettingsDeps): Promise<string> {
  const log = deps.log ?? posLogger("SettingsPanel");
  let output: string;
  try {
    output = await sendPrintSequence(TEST_PRINT_SEQUENCE, (deps.tool ?? activePrinterTool)());
    log.info("Printer command result", output);
  } catch (error) {
    log.error("Failed to print", String(error instanceof Error ? error.message : error));
    output = failureOutput(error);
  }
  const failure = printerFailureIn(output);
  if (failure || output.includes("Error") || output.includes("error")) {
    deps.toast({
      title: "Error al imprimir ticket",
      description: failure?.message ?? "No se pudo imprimir el ticket. Por favor, inténtelo de nuevo.",
      variant: "destructive",
    });
  } else {
    deps.toast({ title: "Ticket impreso", description: "Ticket impreso con éxito." });
  }
  return output;
}

/** Connection test; returns the tool's output ("true", or "false" with the reason line). */
export async function testPrinterConnection(deps: PrinterSettingsDeps): Promise<string> {
  const log = deps.log ?? posLogger("SettingsPanel");
  let output: string;
  try {
    output = await sendPrintSequence(CONNECTION_TEST_SEQUENCE, (deps.tool ?? activePrinterTool)());
    log.info("Printer command result", output);
  } catch (error) {
    log.error("Connection test could not run", String(error instanceof Error ? error.message : error));
    output = failureOutput(error, "false\n");
  }
  if (output.includes("true")) {
    deps.toast({ title: "Conexión exitosa", description: "La conexión se ha establecido con éxito." });
  } else {
    deps.toast({
      title: "Error de conexión",
      description: printerFailureIn(output)?.message ?? "No se ha podido establecer la conexión. Por favor, revise los ajustes de la impresora.",
      variant: "destructive",
    });
  }
  return output;
}

/** "Abrir Caja Manualmente": true when the drawer opened. `authorization`: an encargado's, for a camarero. */
export async function openCashDrawerManually(deps: PrinterSettingsDeps & { authorization?: string }): Promise<boolean> {
  try {
    await openCashDrawerOnly((deps.tool ?? activePrinterTool)(), deps.log, deps.authorization ? { authorization: deps.authorization } : undefined);
    deps.toast({ title: "Caja abierta", description: "El cajón de efectivo se ha abierto correctamente." });
    return true;
  } catch (error) {
    deps.toast({ title: "Error al abrir caja", description: printerFailureOf(error).message, variant: "destructive" });
    return false;
  }
}
