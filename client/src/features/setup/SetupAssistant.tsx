/**
 * The setup assistant: business data, staff and PINs, printer, AEAT
 * connection, then "Listo". Every step stores what it confirms through the
 * usual operations and then the step reached, so a closed browser comes
 * back to the same place with what was saved.
 */
import { createSignal, For, Match, Show, Switch } from "solid-js";
import { createScopedLogger } from "../../lib/log/logger";
import { Button } from "../../ui/ui";
import { BusinessStep } from "./BusinessStep";
import { DoneStep } from "./DoneStep";
import { FiscalStep } from "./FiscalStep";
import { PrinterStep } from "./PrinterStep";
import { saveSetupState, type SetupStateSource } from "./setupState";
import { nextStep, previousStep, SETUP_STEPS, STEP_TITLES, type SetupStep } from "./setupSteps";
import { StaffStep } from "./StaffStep";

const log = createScopedLogger("Setup");

export interface SetupAssistantProps {
  source: SetupStateSource;
  start: SetupStep;
  onFinished: () => void;
  onLogout: () => void;
}

export function SetupAssistant(props: SetupAssistantProps) {
  const [step, setStep] = createSignal<SetupStep>(props.start);
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal("");
  const index = () => SETUP_STEPS.indexOf(step());

  /** Records the step reached in the store, then shows it. */
  const goTo = async (target: SetupStep, completed = false) => {
    setBusy(true);
    setError("");
    try {
      const saved = await saveSetupState(props.source, { step: target, completed });
      if (!saved.ok) {
        setError(saved.error.message);
        return false;
      }
      log.info("Setup step reached", { step: target, completed });
      setStep(target);
      return true;
    } finally {
      setBusy(false);
    }
  };
  const advance = () => void goTo(nextStep(step()));
  const finish = async () => {
    if (await goTo("listo", true)) props.onFinished();
  };

  return (
    <div class="min-h-screen bg-background p-4 text-foreground" data-testid="setup-assistant">
      <div class="mx-auto flex max-w-3xl flex-col gap-4">
        <header class="flex flex-wrap items-start justify-between gap-3">
          <div>
            <h1 class="text-2xl font-semibold">Configuración inicial</h1>
            <p class="text-sm text-muted-foreground" data-testid="setup-progress">
              Paso {index() + 1} de {SETUP_STEPS.length}: {STEP_TITLES[step()]}
            </p>
          </div>
          <Button variant="ghost" size="sm" onClick={props.onLogout} data-testid="setup-logout">
            Cerrar sesión
          </Button>
        </header>
        <ol class="flex flex-wrap gap-2 text-xs" aria-label="Pasos de la configuración">
          <For each={SETUP_STEPS}>
            {(s, i) => (
              <li
                class={`rounded-full border px-3 py-1 ${s === step() ? "border-primary bg-primary/10 font-semibold" : i() < index() ? "border-border" : "border-border text-muted-foreground"}`}
                aria-current={s === step() ? "step" : undefined}
                data-testid="setup-step-mark"
                data-step={s}
              >
                {i() + 1}. {STEP_TITLES[s]}
              </li>
            )}
          </For>
        </ol>
        <section class="rounded-[var(--radius)] border border-border bg-card p-5 text-card-foreground shadow-sm" data-testid="setup-step" data-step={step()}>
          <h2 class="mb-3 text-lg font-semibold">{STEP_TITLES[step()]}</h2>
          <Switch>
            <Match when={step() === "negocio"}>
              <BusinessStep onDone={advance} />
            </Match>
            <Match when={step() === "personal"}>
              <StaffStep onDone={advance} onSkip={advance} />
            </Match>
            <Match when={step() === "impresora"}>
              <PrinterStep onDone={advance} onSkip={advance} />
            </Match>
            <Match when={step() === "fiscal"}>
              <FiscalStep onDone={advance} onSkip={advance} />
            </Match>
            <Match when={step() === "listo"}>
              <DoneStep busy={busy()} onFinish={() => void finish()} />
            </Match>
          </Switch>
          <Show when={error()}>
            <p class="mt-4 text-sm text-destructive" role="alert" data-testid="setup-error">
              {error()}
            </p>
          </Show>
          <Show when={index() > 0}>
            <div class="mt-4">
              <Button variant="ghost" size="sm" disabled={busy()} onClick={() => void goTo(previousStep(step()))} data-testid="setup-back">
                ← Paso anterior
              </Button>
            </div>
          </Show>
        </section>
      </div>
    </div>
  );
}
