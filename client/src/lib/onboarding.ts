/**
 * This browser's old mark of a completed first-start setup. The store now
 * says whether setup is done (features/setup); the mark is still written
 * when it ends and cleared when it is run again, for what reads it.
 */
import { createSignal } from "solid-js";
import type { StorageMode } from "./storage/StorageAdapter";

export const ONBOARDING_COMPLETED_KEY = "tpv-onboarding-completed";

export type OnboardingStep = "welcome" | "storage" | "import" | "users" | "theme" | "complete";

export interface OnboardingState {
  step: OnboardingStep;
  completedSteps: OnboardingStep[];
  skippedSteps: OnboardingStep[];
  storageMode: StorageMode | null;
  importedData: unknown | null;
  createdUsers: unknown[];
  theme: string | null;
  isCompleted: boolean;
}

function initialState(isCompleted: boolean): OnboardingState {
  return {
    step: "welcome",
    completedSteps: [],
    skippedSteps: [],
    storageMode: null,
    importedData: null,
    createdUsers: [],
    theme: null,
    isCompleted,
  };
}

export function isOnboardingCompleted(): boolean {
  try {
    return localStorage.getItem(ONBOARDING_COMPLETED_KEY) === "true";
  } catch {
    return false;
  }
}

const [onboardingState, setOnboardingState] = createSignal<OnboardingState>(initialState(false));
export { onboardingState };

/** Re-reads the completion flag (the settings screen calls it when it opens). */
export function refreshOnboardingState(): OnboardingState {
  const next = { ...onboardingState(), isCompleted: isOnboardingCompleted() };
  setOnboardingState(next);
  return next;
}

/** Forgets that setup was completed and puts the setup back at its start. */
export function restartOnboarding(): void {
  try {
    localStorage.removeItem(ONBOARDING_COMPLETED_KEY);
  } catch {
    // Storage failures are ignored: the in-memory state is reset all the same.
  }
  setOnboardingState(initialState(false));
}
