// @vitest-environment jsdom
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { failure, success, type Result } from "../../lib/result";
import { beginSession, clearSession } from "../../lib/staff/staffSession";
import type { User } from "../../lib/types";
import type { SetupState } from "./setupState";

let answer: Result<SetupState> = success({ step: "", completed: false });
const read = vi.fn(async () => answer);
vi.mock("./setupState", async (original) => ({
  ...(await original<typeof import("./setupState")>()),
  setupSourceFor: () => ({ read, write: async (s: SetupState) => success(s) }),
}));
// The assistant itself is the steps' business; here only whether, and where, it starts.
vi.mock("./SetupAssistant", () => ({
  SetupAssistant: (props: { start: string }) => <div data-testid="assistant" data-start={props.start} />,
}));

const { SetupGate } = await import("./SetupGate");
const { clearAssistantRequest, requestSetupAssistant } = await import("./assistantRequest");

const user = (role: User["role"]): User => ({ id: 1, name: "Ramiro", profilePicture: "", pinnedProductIds: [], role, mustChangePin: false });

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  clearSession();
  clearAssistantRequest();
  document.body.innerHTML = "";
  read.mockClear();
});

function mount(role: User["role"]) {
  beginSession({ token: "t1", user: user(role), expiresAt: null });
  const root = document.createElement("div");
  document.body.append(root);
  dispose = render(
    () => (
      <SetupGate storageMode={() => "http"} onLogout={() => {}}>
        <div data-testid="till" />
      </SetupGate>
    ),
    root,
  );
}

const shown = () => (document.querySelector('[data-testid="assistant"]') ? `assistant at ${document.querySelector('[data-testid="assistant"]')!.getAttribute("data-start")}` : document.querySelector('[data-testid="till"]') ? "till" : "waiting");

describe("the setup gate", () => {
  it.each<[string, User["role"], Result<SetupState>, string, boolean]>([
    ["an administrador of a store not set up", "administrador", success({ step: "impresora", completed: false }), "assistant at impresora", true],
    ["an administrador of a store never started", "administrador", success({ step: "", completed: false }), "assistant at negocio", true],
    ["an administrador of a store set up", "administrador", success({ step: "listo", completed: true }), "till", true],
    ["an administrador whose store cannot answer", "administrador", failure("SETUP_STATE_READ_FAILED", "sin red"), "till", true],
    ["an encargado of a store not set up", "encargado", success({ step: "", completed: false }), "till", false],
    ["a camarero of a store not set up", "camarero", success({ step: "", completed: false }), "till", false],
  ])("shows %s: %s", async (_who, role, stored, expected, asked) => {
    answer = stored;
    mount(role);
    await settle();
    expect(shown()).toBe(expected);
    expect(read).toHaveBeenCalledTimes(asked ? 1 : 0);
  });

  it("waits for the store's answer before showing the till to an administrador", async () => {
    let release: (r: Result<SetupState>) => void = () => {};
    read.mockImplementationOnce(() => new Promise((r) => (release = r)));
    mount("administrador");
    await settle();
    expect(shown()).toBe("waiting");
    release(success({ step: "listo", completed: true }));
    await settle();
    expect(shown()).toBe("till");
  });

  it("runs the assistant from its first step when Ajustes asks for it, for an administrador", async () => {
    answer = success({ step: "listo", completed: true });
    mount("administrador");
    await settle();
    expect(shown()).toBe("till");
    requestSetupAssistant();
    await settle();
    expect(shown()).toBe("assistant at negocio");
  });
});
