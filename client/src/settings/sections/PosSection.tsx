/**
 * "Punto de Venta": automatic cash drawer and tax rate (the administrador's),
 * and the manual drawer button (an encargado's; a camarero asks one).
 */
import { Show, untrack } from "solid-js";
import { can } from "../../core/login/staffSession";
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
  const editable = () => can("terminalSettings");
  return (
    <Card title="Configuración del Punto de Venta">
      <div class="space-y-5">
        <Show when={!editable()}>
          <p class="text-sm text-muted-foreground" data-testid="pos-settings-locked">
            Solo un administrador puede cambiar estas opciones.
          </p>
        </Show>
        <SwitchField
          disabled={!editable()}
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
            disabled={!editable()}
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
