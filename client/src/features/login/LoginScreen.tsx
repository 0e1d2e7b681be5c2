/** Staff pick their user and type a four-digit PIN; the server (or desktop host) checks it. */
import { createMemo, createResource, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { Delete, Maximize, Minimize } from "lucide-solid";
import { isDesktopHost } from "../../lib/host";
import { OperationRunner } from "../../lib/operation";
import { success } from "../../lib/result";
import { useViewport } from "../../lib/viewport";
import { Avatar } from "../../ui/Avatar";
import { TEST_USER_ID } from "../../lib/staff/defaultUsers";
import { installation, loadInstallation } from "../../lib/installation";
import type { LoginOutcome } from "./loginFlow";
import { lockedText } from "./loginTexts";
import type { SessionStart, StaffMember } from "../../lib/staff/staffAccess";

export const LOGIN_DELAY_MS = 2000;
export const PIN_LENGTH = 4;
const KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "⌫", "0"] as const;

/** Offered first, and only while the installation file turns debug on. */
const TEST_MEMBER: StaffMember = { id: TEST_USER_ID, name: "Test", profilePicture: "" };

export interface LoginScreenProps {
  /** Who may log in; null while the list is being read. */
  staff: readonly StaffMember[] | null;
  /** Why the list could not be read, with a way to try again. */
  staffError?: string;
  onRetryStaff?: () => void;
  /** Checks the PIN typed for the chosen member. */
  check: (userId: number, pin: string) => Promise<LoginOutcome>;
  /** A successful login, with the PIN typed (the first-login PIN change needs it). */
  onLogin: (start: SessionStart, typedPin: string) => void;
}

function Clock() {
  const [now, setNow] = createSignal(new Date());
  const timer = setInterval(() => setNow(new Date()), 1000);
  onCleanup(() => clearInterval(timer));
  return (
    <time class="font-mono text-2xl font-light tabular-nums text-white/90 sm:text-3xl" data-testid="login-clock">
      {now().toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false })}
    </time>
  );
}

function FullscreenButton() {
  const [full, setFull] = createSignal(typeof document !== "undefined" && !!document.fullscreenElement);
  const sync = () => setFull(!!document.fullscreenElement);
  document.addEventListener("fullscreenchange", sync);
  onCleanup(() => document.removeEventListener("fullscreenchange", sync));
  const toggle = async () => {
    try {
      if (document.fullscreenElement) await document.exitFullscreen();
      else await document.documentElement.requestFullscreen();
    } catch {
      // The browser refused (no user gesture or not allowed): nothing changes.
    }
  };
  return (
    <button
      type="button"
      class="absolute left-4 top-4 z-10 inline-flex items-center gap-2 rounded-[var(--radius)] border border-white/20 bg-black/30 px-3 py-2 text-sm text-white backdrop-blur hover:bg-black/50"
      onClick={() => void toggle()}
    >
      {full() ? <Minimize size={16} /> : <Maximize size={16} />} Pantalla completa
    </button>
  );
}

export function LoginScreen(props: LoginScreenProps) {
  const viewport = useViewport();
  const [chosen, setChosen] = createSignal<StaffMember | null>(null);
  const [typed, setTyped] = createSignal("");
  const [error, setError] = createSignal("");
  const [checking, setChecking] = createSignal(false);
  /** When a locked PIN may be tried again (ms since the epoch), shown as a countdown. */
  const [lockedUntil, setLockedUntil] = createSignal<number | null>(null);
  const runner = new OperationRunner<SessionStart>();
  const [debugOn] = createResource(async () => (await loadInstallation()).debug);
  const offered = createMemo(() => {
    const staff = props.staff ?? [];
    return debugOn() ? [TEST_MEMBER, ...staff] : [...staff];
  });
  const waiting = () => runner.state().status === "pending";
  const wide = () => viewport.width() >= 768;

  const lockTimer = setInterval(() => {
    const until = lockedUntil();
    if (until === null) return;
    const left = (until - Date.now()) / 1000;
    if (left <= 0) {
      setLockedUntil(null);
      setError("");
    } else setError(lockedText(left));
  }, 1000);
  onCleanup(() => clearInterval(lockTimer));

  const choose = (member: StaffMember) => {
    setChosen(member);
    setTyped("");
    setError("");
    setLockedUntil(null);
  };

  const verify = async () => {
    const member = chosen();
    if (!member || checking() || waiting()) return;
    const pin = typed();
    setChecking(true);
    try {
      const outcome = await props.check(member.id, pin);
      if (!outcome.ok) {
        setError(outcome.error.message);
        setLockedUntil(outcome.error.retryAfter !== undefined ? Date.now() + outcome.error.retryAfter * 1000 : null);
        setTyped("");
        return;
      }
      const shown = await runner.execute(async () => {
        await new Promise((r) => setTimeout(r, LOGIN_DELAY_MS));
        return success(outcome.value);
      });
      if (shown.status === "success") props.onLogin(shown.result, pin);
    } finally {
      setChecking(false);
    }
  };

  const press = (key: string) => {
    if (!chosen() || checking() || waiting()) return;
    if (key === "⌫") {
      setTyped((t) => t.slice(0, -1));
      return;
    }
    if (!/^\d$/.test(key) || typed().length >= PIN_LENGTH) return;
    setTyped((t) => t + key);
    if (typed().length === PIN_LENGTH) void verify();
  };

  onMount(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!chosen() || waiting()) return;
      if (/^\d$/.test(e.key)) press(e.key);
      else if (e.key === "Backspace") press("⌫");
      else if (e.key === "Enter") void verify();
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    onCleanup(() => window.removeEventListener("keydown", onKey));
  });

  const holderLine = () => `${installation().businessHolder.name} · NIF ${installation().businessHolder.taxNumber}`;

  return (
    <div class="relative min-h-screen w-full overflow-hidden bg-stone-950 text-white" data-testid="login-screen">
      <img src="/wallpaper.jpeg" alt="" class="absolute inset-0 h-full w-full object-cover" aria-hidden="true" />
      <Show
        when={!waiting()}
        fallback={
          <div class="relative flex min-h-screen items-center justify-center" data-testid="login-waiting" role="status" aria-label="Iniciando sesión">
            <div class="absolute inset-0 bg-black/40" />
            <span class="relative h-16 w-16 animate-spin rounded-full border-4 border-white/25 border-t-primary" />
          </div>
        }
      >
        <div class="absolute inset-0 bg-gradient-to-b from-black/75 via-black/60 to-black/80" />
        <Show when={!isDesktopHost() && viewport.width() >= 640}>
          <FullscreenButton />
        </Show>
        <div class="relative mx-auto flex min-h-screen w-full max-w-5xl flex-col items-center px-4 py-6">
          <header class="mb-5 flex flex-col items-center gap-1.5 text-center">
            <img src="/logo.svg" alt="Logo El Velmor" class="h-14 w-14 sm:h-16 sm:w-16" />
            <h1 class="text-3xl font-bold tracking-tight sm:text-4xl">El Velmor TPV</h1>
            <p class="text-sm text-white/80 sm:text-base">Software de digitalización y gestión para Bar El Velmor</p>
            <p class="text-xs text-white/60 sm:text-sm" data-testid="login-holder">
              {holderLine()}
            </p>
            <Clock />
          </header>

          <Show
            when={chosen()}
            fallback={
              <section class="w-full max-w-2xl">
                <h2 class="mb-4 text-center text-xl font-semibold">Selecciona tu usuario</h2>
                <Show when={props.staffError}>
                  <div class="mb-4 flex flex-col items-center gap-2 rounded-[var(--radius)] bg-black/50 p-4 text-center" role="alert" data-testid="login-staff-error">
                    <p>{props.staffError}</p>
                    <button type="button" class="rounded-[var(--radius)] border border-white/30 px-3 py-1.5 text-sm hover:bg-white/10" onClick={() => props.onRetryStaff?.()}>
                      Reintentar
                    </button>
                  </div>
                </Show>
                <div class="grid grid-cols-1 gap-3 sm:grid-cols-2">
                  <For each={offered()}>
                    {(user) => (
                      <button
                        type="button"
                        class="flex items-center gap-4 rounded-[var(--radius)] border border-white/15 bg-card/90 p-4 text-left text-card-foreground shadow-lg transition hover:scale-[1.02] hover:border-primary"
                        data-testid="login-user"
                        data-user-id={user.id}
                        onClick={() => choose(user)}
                      >
                        <Avatar name={user.name} src={user.profilePicture} class="h-14 w-14" textClass="text-xl" />
                        <span class="text-lg font-semibold" data-testid="login-user-name">{user.name}</span>
                      </button>
                    )}
                  </For>
                </div>
              </section>
            }
          >
            {(user) => (
              <section
                class="w-full max-w-3xl rounded-[var(--radius)] border border-white/15 bg-card/95 p-5 text-card-foreground shadow-2xl fade-rise"
                data-testid="login-pin"
              >
                <div class={wide() ? "grid grid-cols-2 items-center gap-8" : "flex flex-col items-center gap-4"}>
                  <div class="flex flex-col items-center gap-3 text-center">
                    <p class="text-lg text-muted-foreground">Hola, {user().name}</p>
                    <Avatar name={user().name} src={user().profilePicture} class={wide() ? "h-32 w-32" : "h-20 w-20"} textClass="text-4xl" />
                    <p class="text-2xl font-bold">{user().name}</p>
                  </div>
                  <div class="flex w-full flex-col items-center gap-3">
                    <p class="font-medium">{wide() ? "Introduce tu PIN de seguridad" : "Introduce tu PIN"}</p>
                    <div class="flex gap-4" data-testid="pin-dots" role="img" aria-label={`${typed().length} de ${PIN_LENGTH} dígitos`}>
                      <For each={[0, 1, 2, 3]}>
                        {(i) => (
                          <span
                            class={`h-4 w-4 rounded-full border-2 border-primary transition-colors ${typed().length > i ? "bg-primary" : "bg-transparent"}`}
                            data-filled={typed().length > i ? "true" : "false"}
                          />
                        )}
                      </For>
                    </div>
                    <p class="h-5 text-sm font-semibold text-destructive" role="alert" data-testid="pin-error">
                      {error()}
                    </p>
                    <div class="grid w-full max-w-xs grid-cols-3 gap-3">
                      <For each={KEYS}>
                        {(key) => (
                          <button
                            type="button"
                            class={`h-14 rounded-[var(--radius)] border border-border text-2xl font-semibold transition active:scale-95 ${
                              key === "⌫" ? "bg-secondary text-secondary-foreground" : "bg-background hover:bg-accent hover:text-accent-foreground"
                            }`}
                            aria-label={key === "⌫" ? "Borrar" : key}
                            data-key={key}
                            onClick={() => press(key)}
                          >
                            {key === "⌫" ? <Delete class="mx-auto" size={24} /> : key}
                          </button>
                        )}
                      </For>
                    </div>
                    <button
                      type="button"
                      class="mt-1 inline-flex items-center gap-1 text-sm text-muted-foreground hover:text-foreground"
                      onClick={() => setChosen(null)}
                    >
                      ← Cambiar usuario
                    </button>
                  </div>
                </div>
              </section>
            )}
          </Show>
        </div>
      </Show>
    </div>
  );
}
