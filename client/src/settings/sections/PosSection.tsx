/** "Punto de Venta": automatic cash drawer, tax rate and the manual drawer button. */
import { untrack } from "solid-js";
import { CashDrawerButton } from "../../pos/printing/CashDrawerButton";
import { Card, SwitchField } from "../../core/shell/ui";
import { getAppStore } from "../../core/store/appStore";
import { Field, inputClass } from "../controls";

/** The tax-rate field's number: anything that is not a number counts as 0. */
export function parseTaxRate(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : 0;
}

export function PosSection() {
  const store = getAppStore();
  return (
    <Card title="Configuración del Punto de Venta">
      <div class="space-y-5">
        <SwitchField
          label="Abrir Caja Automáticamente"
          description="Abre el cajón al completar cada venta en efectivo"
          checked={store.state.autoOpenCashDrawer}
          onChange={(on) => store.setAutoOpenCashDrawer(on)}
          testId="auto-drawer-switch"
        />
        <Field label="Tasa de Impuestos (%)" hint="IVA aplicado en los tickets (España: 21%)" for="tax-rate">
          <input
            id="tax-rate"
            type="number"
            inputmode="decimal"
            class={inputClass}
            placeholder="21"
            value={untrack(() => store.state.taxRate)}
            onInput={(ev) => store.setTaxRate(parseTaxRate(ev.currentTarget.value))}
            data-testid="tax-rate"
          />
        </Field>
        <CashDrawerButton />
      </div>
    </Card>
  );
}
