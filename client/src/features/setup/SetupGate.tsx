/**
 * Between the login and the main layout: an administrador whose store says
 * setup is not done (or who asked for it in Ajustes) gets the assistant;
 * everyone else, and an administrador of a store already set up, the till.
 * The store answers, not this browser, so a second terminal of the same bar
 * does not run it again.
 */
import { createEffect, createSignal, Match, on, Switch, type JSX } from "solid-js";
import { createScopedLogger } from "../../lib/log/logger";
import { sessionRole, staffSession } from "../../lib/staff/staffSession";
import type { StorageMode } from "../../lib/storage/StorageAdapter";
import { assistantRequested, clearAssistantRequest } from "./assistantRequest";
import { SetupAssistant } from "./SetupAssistant";
import { setupSourceFor, type SetupState } from "./setupState";
import { assistantShown, resumeStep } from "./setupSteps";

const log = createScopedLogger("Setup");

export interface SetupGateProps {
  storageMode: () => StorageMode;
  onLogout: () => void;
  children: JSX.Element;
}

export function SetupGate(props: SetupGateProps) {
  /** The store's answer for this session; null while it is being read. */
  const [state, setState] = createSignal<SetupState | null>(null);
  const source = () => setupSourceFor(props.storageMode());
  const sessionKey = () => {
    const session = staffSession();
    return session ? `${session.token ?? "local"}:${session.user.id}:${sessionRole()}` : null;
  };

  createEffect(
    on(sessionKey, (key) => {
      setState(null);
      if (!key) return clearAssistantRequest();
      // Only an administrador runs it; nobody else waits for the answer.
      if (sessionRole() !== "administrador") return setState({ step: "", completed: true });
      void source()
        .read()
        .then((read) => {
          if (sessionKey() !== key) return;
          if (read.ok) return setState(read.value);
          // Selling must not wait for the assistant: an unreadable mark shows the till.
          log.warn("Setup state unreadable", read.error.message);
          setState({ step: "", completed: true });
        });
    }),
  );

  const shown = () => assistantShown({ role: sessionRole(), completed: state()?.completed ?? null, requested: assistantRequested() });
  const finished = () => {
    setState({ step: "listo", completed: true });
    clearAssistantRequest();
  };

  return (
    <Switch>
      <Match when={shown()}>
        <SetupAssistant source={source()} start={assistantRequested() ? "negocio" : resumeStep(state()?.step)} onFinished={finished} onLogout={props.onLogout} />
      </Match>
      <Match when={state() === null}>
        <div class="flex min-h-screen items-center justify-center text-sm text-muted-foreground" data-testid="setup-checking">
          Comprobando la configuración…
        </div>
      </Match>
      <Match when={true}>{props.children}</Match>
    </Switch>
  );
}
