/** What the form's test dialogs read for a tool output: the verdict, and the tool's reason when it failed. */
import { printerFailureIn } from "./printerFailure";

/** null: no result yet in this form's life. The check ignores case. */
export function connectionReading(output: string | null): string {
  if (output === null) return "Probando conexión...";
  const failure = printerFailureIn(output);
  if (failure) return `Error de conexión: ${failure.message}`;
  return output.toLowerCase().includes("true") ? "Conexión exitosa" : "Error de conexión";
}

export function printReading(output: string): string {
  if (output === "") return "Intentando imprimir...";
  const failure = printerFailureIn(output);
  if (failure) return `Error al imprimir ticket: ${failure.message}`;
  if (output.includes("Error")) return `Error al imprimir ticket: ${output}`;
  return "Ticket impreso con éxito";
}
