/**
 * Why the fiscal connection test failed, in words staff can act on: the
 * bridge (or the server in front of it) cannot be reached, did not answer in
 * time, or answers but cannot reach AEAT.
 */
import type { AEATConnectionStatus } from "./AEATService";

/** The bridge's host and port as configured ("127.0.0.1:3001"), or the address as written. */
export function bridgePlace(baseUrl: string): string {
  try {
    return new URL(baseUrl, typeof location === "undefined" ? "http://localhost" : location.origin).host || baseUrl;
  } catch {
    return baseUrl;
  }
}

/** A call that got no answer: the network failed (nothing listens) or the time-out ran out. */
export function unreachableText(baseUrl: string, throughServer: boolean, timedOutAfterMs: number | null): string {
  const place = bridgePlace(baseUrl);
  if (timedOutAfterMs !== null) {
    return throughServer
      ? `El servidor de la caja (${place}) no contestó en ${timedOutAfterMs} ms`
      : `El puente fiscal en ${place} no contestó en ${timedOutAfterMs} ms`;
  }
  return throughServer
    ? `No se puede contactar con el servidor de la caja en ${place}`
    : `No se puede contactar con el puente fiscal en ${place} (¿está en marcha?)`;
}

/** The bridge answered but has no way to AEAT. */
export function aeatUnreachableText(endpoint: string): string {
  return `El puente fiscal responde, pero no consigue conectar con la AEAT${endpoint ? ` (${endpoint})` : ""}`;
}

/** What the connection test says when it did not connect: the status's own reason, or that AEAT is out of reach. */
export function connectionFailureText(status: AEATConnectionStatus): string {
  // Never checked: no bridge address is set, or invoicing is off.
  if (!status.lastCheck && !status.error) return "No hay ningún puente fiscal configurado";
  return status.error || aeatUnreachableText(status.endpoint);
}
