/**
 * Where the first-start setup stands (the step reached, and whether it is
 * done), kept by the store so every terminal of the bar gives the same
 * answer: tpv-server's "get/set_setup_state" (mode "http"), the desktop
 * host's commands of the same names (mode "sqlite"), or, with no server at
 * all, this browser's own keys. The old "tpv-onboarding-completed" key is
 * still written when setup ends, for what reads it.
 */
import { invokeHost } from "../../lib/host";
import { ONBOARDING_COMPLETED_KEY } from "../../lib/onboarding";
import { refusalOf } from "../../lib/staff/refusal";
import { failure, success, toResult, type Result } from "../../lib/result";
import type { HttpStorageAdapter } from "../../lib/storage/HttpStorageAdapter";
import { getStorageAdapters } from "../../lib/storage/mode";
import type { StorageMode } from "../../lib/storage/StorageAdapter";

export interface SetupState {
  /** The step the assistant reached ("" before it ever ran). */
  step: string;
  completed: boolean;
}

export const SetupStateErrorCode = {
  ReadFailed: "SETUP_STATE_READ_FAILED",
  WriteFailed: "SETUP_STATE_WRITE_FAILED",
} as const;

export interface SetupStateSource {
  read(): Promise<Result<SetupState>>;
  write(state: SetupState): Promise<Result<SetupState>>;
}

/** The browser's own record of the step (only without a server). */
export const LOCAL_SETUP_STEP_KEY = "tpv-setup-step";

export function parseSetupState(value: unknown): SetupState {
  const v = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  return { step: typeof v.step === "string" ? v.step : "", completed: v.completed === true };
}

type Requester = Pick<HttpStorageAdapter, "request">;

export function serverSetupSource(http: Requester): SetupStateSource {
  return {
    async read() {
      const answer = await http.request<unknown>("/invoke/get_setup_state", "POST", {});
      if (!answer.ok) return failure(SetupStateErrorCode.ReadFailed, refusalOf(answer.error)?.error || "No se pudo leer del servidor si la configuración inicial está hecha");
      return success(parseSetupState(answer.value));
    },
    async write(state) {
      const answer = await http.request<unknown>("/invoke/set_setup_state", "POST", { step: state.step, completed: state.completed });
      if (!answer.ok) return failure(SetupStateErrorCode.WriteFailed, refusalOf(answer.error)?.error || "No se pudo guardar en el servidor el avance de la configuración");
      return success(parseSetupState(answer.value));
    },
  };
}

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export function hostSetupSource(invoke: Invoke = invokeHost): SetupStateSource {
  return {
    async read() {
      const answer = await toResult(() => invoke<unknown>("get_setup_state"), SetupStateErrorCode.ReadFailed);
      return answer.ok ? success(parseSetupState(answer.value)) : answer;
    },
    async write(state) {
      const answer = await toResult(() => invoke<unknown>("set_setup_state", { step: state.step, completed: state.completed }), SetupStateErrorCode.WriteFailed);
      return answer.ok ? success(parseSetupState(answer.value)) : answer;
    },
  };
}

type KeyValue = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** Without a server the browser is the store: the old completion key says whether setup is done. */
export function localSetupSource(storage: () => KeyValue | undefined = () => globalThis.localStorage): SetupStateSource {
  const read = (): SetupState => {
    try {
      const target = storage();
      return { step: target?.getItem(LOCAL_SETUP_STEP_KEY) ?? "", completed: target?.getItem(ONBOARDING_COMPLETED_KEY) === "true" };
    } catch {
      return { step: "", completed: false };
    }
  };
  return {
    read: async () => success(read()),
    async write(state) {
      try {
        const target = storage();
        if (!target) throw new Error("sin almacenamiento");
        target.setItem(LOCAL_SETUP_STEP_KEY, state.step);
        if (state.completed) target.setItem(ONBOARDING_COMPLETED_KEY, "true");
        else target.removeItem(ONBOARDING_COMPLETED_KEY);
      } catch {
        return failure(SetupStateErrorCode.WriteFailed, "El navegador no permitió guardar el avance de la configuración");
      }
      return success(read());
    },
  };
}

/** The source for the store in use. */
export function setupSourceFor(mode: StorageMode): SetupStateSource {
  if (mode === "http") return serverSetupSource(getStorageAdapters().http);
  if (mode === "sqlite") return hostSetupSource();
  return localSetupSource();
}

/** Writes the state, and the old completion key once setup is done (kept for what still reads it). */
export async function saveSetupState(source: SetupStateSource, state: SetupState): Promise<Result<SetupState>> {
  const written = await source.write(state);
  if (written.ok && state.completed) {
    try {
      localStorage.setItem(ONBOARDING_COMPLETED_KEY, "true");
    } catch {
      // The store holds the answer; the old key is only a courtesy.
    }
  }
  return written;
}
