/** "Abrir Caja Manualmente": opens the cash drawer through the printer tool. */
import { createSignal } from "solid-js";
import { Button } from "../../core/shell/ui";
import { notify } from "../notify";
import { openCashDrawerManually } from "./settingsHandlers";

export function CashDrawerButton() {
  const [busy, setBusy] = createSignal(false);
  const open = async () => {
    setBusy(true);
    try {
      await openCashDrawerManually({ toast: notify });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Button variant="outline" disabled={busy()} onClick={() => void open()} data-testid="open-cash-drawer">
      Abrir Caja Manualmente
    </Button>
  );
}
