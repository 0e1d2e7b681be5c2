/** "Ejecutar asistente de configuración" (Ajustes → General) asks for the assistant here; the gate answers it. */
import { createSignal } from "solid-js";

const [requested, setRequested] = createSignal(false);

export const assistantRequested = requested;

export function requestSetupAssistant(): void {
  setRequested(true);
}

export function clearAssistantRequest(): void {
  setRequested(false);
}
