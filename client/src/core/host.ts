/**
 * The desktop host exposes its command bridge as window.__TPV_HOST__; invoke
 * resolves with the command's JSON result or rejects with the host's error text.
 */

export interface TpvHostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __TPV_HOST__?: TpvHostBridge;
  }
}

function hostBridge(): TpvHostBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const bridge = window.__TPV_HOST__;
  return bridge && typeof bridge.invoke === "function" ? bridge : undefined;
}

/** True only inside the desktop host, whose bridge object is on the page's global scope. */
export function isDesktopHost(): boolean {
  return hostBridge() !== undefined;
}

/** Calls a host command; rejects with an Error carrying the host's own text. */
export async function invokeHost<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) throw new Error("Desktop host not available");
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (thrown) {
    if (thrown instanceof Error) throw thrown;
    throw new Error(typeof thrown === "string" ? thrown : String(thrown));
  }
}
