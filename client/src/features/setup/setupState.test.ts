// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { success, failure } from "../../lib/result";
import { hostSetupSource, localSetupSource, LOCAL_SETUP_STEP_KEY, parseSetupState, saveSetupState, serverSetupSource } from "./setupState";

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  };
}

describe("setup state sources", () => {
  it("parse whatever the store answers into a step and a done mark", () => {
    expect(parseSetupState({ step: "fiscal", completed: true })).toEqual({ step: "fiscal", completed: true });
    expect(parseSetupState({ step: 3, completed: "true" })).toEqual({ step: "", completed: false });
    expect(parseSetupState(null)).toEqual({ step: "", completed: false });
  });

  it("ask tpv-server through its commands and pass on its refusal", async () => {
    const request = vi.fn(async (path: string, _method?: string, body?: unknown) =>
      path.endsWith("set_setup_state") ? success({ ...(body as object) }) : success({ step: "personal", completed: false }),
    );
    const source = serverSetupSource({ request } as never);
    expect(await source.read()).toEqual(success({ step: "personal", completed: false }));
    expect(await source.write({ step: "listo", completed: true })).toEqual(success({ step: "listo", completed: true }));
    expect(request.mock.calls.map((c) => [c[0], c[1], c[2]])).toEqual([
      ["/invoke/get_setup_state", "POST", {}],
      ["/invoke/set_setup_state", "POST", { step: "listo", completed: true }],
    ]);
    const refusing = serverSetupSource({ request: async () => failure("HTTP", "status: 403") } as never);
    const refused = await refusing.write({ step: "listo", completed: true });
    expect(refused.ok).toBe(false);
    if (!refused.ok) expect(refused.error.message).toBe("No se pudo guardar en el servidor el avance de la configuración");
  });

  it("call the desktop host's commands of the same names", async () => {
    const invoke = vi.fn(async (command: string) => (command === "get_setup_state" ? { step: "impresora", completed: false } : { step: "listo", completed: true }));
    const source = hostSetupSource(invoke as never);
    expect(await source.read()).toEqual(success({ step: "impresora", completed: false }));
    expect(await source.write({ step: "listo", completed: true })).toEqual(success({ step: "listo", completed: true }));
    expect(invoke).toHaveBeenLastCalledWith("set_setup_state", { step: "listo", completed: true });
  });

  it("keep the browser's own store in the old completion key and a step key", async () => {
    const storage = memoryStorage({ "tpv-onboarding-completed": "true" });
    const source = localSetupSource(() => storage);
    expect(await source.read()).toEqual(success({ step: "", completed: true }));
    await source.write({ step: "personal", completed: false });
    expect(storage.data.get(LOCAL_SETUP_STEP_KEY)).toBe("personal");
    expect(storage.data.has("tpv-onboarding-completed")).toBe(false);
    await source.write({ step: "listo", completed: true });
    expect(await source.read()).toEqual(success({ step: "listo", completed: true }));
    expect(storage.data.get("tpv-onboarding-completed")).toBe("true");
  });

  it("write the old completion key once the store took the end, and only then", async () => {
    localStorage.removeItem("tpv-onboarding-completed");
    const refusing = { read: async () => success({ step: "", completed: false }), write: async () => failure("X", "no") };
    await saveSetupState(refusing, { step: "listo", completed: true });
    expect(localStorage.getItem("tpv-onboarding-completed")).toBeNull();
    const taking = { read: refusing.read, write: async (s: { step: string; completed: boolean }) => success(s) };
    await saveSetupState(taking, { step: "fiscal", completed: false });
    expect(localStorage.getItem("tpv-onboarding-completed")).toBeNull();
    await saveSetupState(taking, { step: "listo", completed: true });
    expect(localStorage.getItem("tpv-onboarding-completed")).toBe("true");
  });
});
