/**
 * One action at a time on a setup step: a second tap while a save or a test
 * runs is ignored, and `busy` disables the step's buttons meanwhile.
 */
import { createSignal } from "solid-js";

export function createBusyGuard() {
  const [busy, setBusy] = createSignal(false);
  const run = async (task: () => Promise<void>): Promise<void> => {
    if (busy()) return;
    setBusy(true);
    try {
      await task();
    } finally {
      setBusy(false);
    }
  };
  return { busy, run };
}
