/** "Ajustes": a column of section buttons on the left, the chosen section on the right. */
import { createEffect, createSignal, For, onMount, Show } from "solid-js";
import { Dynamic } from "solid-js/web";
import { isDesktopHost } from "../core/host";
import { refreshOnboardingState } from "../core/onboarding";
import { getAppStore } from "../core/store/appStore";
import { STORAGE_MODE_KEY } from "../core/storage/mode";
import type { StorageMode } from "../core/storage/StorageAdapter";
import { PREFERENCE_KEYS } from "../core/store/preferences";
import { createScopedLogger } from "./logger";
import { SETTINGS_SECTIONS } from "./settingsSections";

const log = createScopedLogger("SettingsPanel");

function stored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Puts the stored storage mode and touch preference back into the store. */
export function reapplyStoredPreferences(store = getAppStore()): void {
  const mode = stored(STORAGE_MODE_KEY);
  const usable = mode === "http" || mode === "indexeddb" || (mode === "sqlite" && isDesktopHost());
  // Only a real change: re-applying the mode in use would only add a meaningless audit entry.
  if (usable && mode !== store.state.storageMode) store.setStorageMode(mode as StorageMode);
  const touch = stored(PREFERENCE_KEYS.touchOptimizations);
  if (touch !== null) store.setTouchOptimizationsEnabled(touch === "true");
}

export function SettingsPanel(props: { openAbout?: boolean }) {
  const [active, setActive] = createSignal(props.openAbout ? "about" : "general");
  createEffect(() => {
    if (props.openAbout) setActive("about");
  });

  onMount(() => {
    reapplyStoredPreferences();
    const setup = refreshOnboardingState();
    log.debug("Settings opened", { onboardingCompleted: setup.isCompleted });
  });

  const section = () => SETTINGS_SECTIONS.find((s) => s.value === active()) ?? SETTINGS_SECTIONS[0]!;

  return (
    <div class="flex flex-col gap-4 md:flex-row" data-testid="section-settings">
      <nav
        role="tablist"
        aria-orientation="vertical"
        aria-label="Secciones de ajustes"
        class="flex shrink-0 gap-1 overflow-x-auto pb-1 md:w-52 md:flex-col md:overflow-visible md:pb-0"
        data-testid="settings-nav"
      >
        <For each={SETTINGS_SECTIONS}>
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
