/** "Ajustes": a column of section buttons on the left (a row above below 1024 px), the chosen section beside or under it. */
import { createMemo, createSignal, For, on, onMount, Show } from "solid-js";
import { Dynamic } from "solid-js/web";
import { refreshOnboardingState } from "../../lib/onboarding";
import { getAppStore } from "../../lib/store/appStore";
import { useViewport } from "../../lib/viewport";
import { createScopedLogger } from "../../lib/log/logger";
import { sessionRole } from "../../lib/staff/staffSession";
import { sectionsFor } from "./settingsSections";
import { reapplyStoredPreferences } from "./storedPreferences";

const log = createScopedLogger("SettingsPanel");

export function SettingsPanel(props: { openAbout?: boolean }) {
  // Only the sections of the logged-in role are offered.
  const sections = createMemo(() => sectionsFor(sessionRole()));
  const viewport = useViewport();
  // The section shown is the last one asked for: a tap on the column, or the menu's "about" request.
  const [picked, setPicked] = createSignal({ value: props.openAbout ? "about" : (sections()[0]?.value ?? "about") });
  const active = createMemo(
    on([() => !!props.openAbout, picked], ([about, pick], before, shown?: string) => {
      if (about && !before?.[0]) return "about";
      if (before && pick === before[1]) return shown ?? pick.value;
      return pick.value;
    }),
  );
  const setActive = (value: string) => setPicked({ value });

  onMount(() => {
    reapplyStoredPreferences(getAppStore());
    const setup = refreshOnboardingState();
    log.debug("Settings opened", { onboardingCompleted: setup.isCompleted });
  });

  const section = () => sections().find((s) => s.value === active()) ?? sections()[0]!;

  return (
    <div class="flex flex-col gap-4 px-3 md:px-0 lg:flex-row" data-testid="section-settings">
      <nav
        role="tablist"
        aria-orientation={viewport.isDesktop() ? "vertical" : "horizontal"}
        aria-label="Secciones de ajustes"
        class="flex shrink-0 gap-1 overflow-x-auto pb-1 md:flex-wrap md:overflow-visible lg:w-52 lg:flex-col lg:flex-nowrap lg:pb-0"
        data-testid="settings-nav"
      >
        <For each={sections()}>
          {(entry) => (
            <button
              type="button"
              role="tab"
              data-value={entry.value}
              aria-selected={active() === entry.value}
              class={`inline-flex shrink-0 items-center gap-2 whitespace-nowrap rounded-[var(--radius)] px-3 py-2 text-left text-sm font-medium transition-colors ${
                active() === entry.value ? "bg-primary text-primary-foreground shadow" : "text-foreground hover:bg-accent hover:text-accent-foreground"
              }`}
              onClick={() => setActive(entry.value)}
            >
              <entry.icon size={16} />
              {entry.label}
            </button>
          )}
        </For>
      </nav>
      <div role="tabpanel" class={`min-w-0 flex-1 ${section().wide ? "" : "max-w-4xl"}`} data-testid="settings-content" data-section={section().value}>
        <Show when={section()} keyed>
          {(s) => <Dynamic component={s.component} />}
        </Show>
      </div>
    </div>
  );
}
