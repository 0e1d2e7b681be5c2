/** "Seguridad": automatic logout, changing one's own PIN, and two-factor authentication (coming). */
import { createSignal } from "solid-js";
import { KeyRound } from "lucide-solid";
import { changeOwnPin, PIN_CHANGE_TEXTS } from "../../core/login/userManagement";
import { notify } from "../../core/shell/toast";
import { Button, Card, Modal } from "../../core/shell/ui";
import { getAppStore } from "../../core/store/appStore";
import { autoLogoutMinutes, parseAutoLogoutMinutes, setAutoLogoutMinutes } from "../autoLogout";
import { Field, inputClass, SoonSwitch } from "../controls";
import { userAccess } from "../userAccess";

export function SecuritySection() {
  const store = getAppStore();
  const [open, setOpen] = createSignal(false);
  const [pins, setPins] = createSignal({ current: "", next: "", repeat: "" });
  const [error, setError] = createSignal("");
  const [busy, setBusy] = createSignal(false);

  const openDialog = () => {
    setPins({ current: "", next: "", repeat: "" });
    setError("");
    setOpen(true);
  };

  const submit = async (ev: Event) => {
    ev.preventDefault();
    if (busy()) return;
    setBusy(true);
    try {
      const { outcome, message } = await changeOwnPin(userAccess(store), pins());
      if (outcome === "changed") {
        setOpen(false);
        notify({ title: "PIN cambiado", description: "Tu nuevo PIN ya está activo." });
        return;
      }
      setError(message ? `${PIN_CHANGE_TEXTS[outcome]} ${message}` : PIN_CHANGE_TEXTS[outcome]);
    } finally {
      setBusy(false);
    }
  };

  const pinField = (key: "current" | "next" | "repeat", label: string) => (
    <Field label={label} for={`pin-${key}`}>
      <input
        id={`pin-${key}`}
        type="password"
        inputmode="numeric"
        autocomplete={key === "current" ? "current-password" : "new-password"}
        maxLength={4}
        class={inputClass}
        placeholder="****"
        value={pins()[key]}
        onInput={(ev) => setPins({ ...pins(), [key]: ev.currentTarget.value })}
        data-testid={`pin-${key}`}
      />
    </Field>
  );

  return (
    <Card title="Configuración de Seguridad">
      <div class="space-y-6">
        <SoonSwitch label="Autenticación de dos factores" description="Añade una capa adicional de seguridad" testId="soon-2fa" />
        <Field label="Cierre de Sesión Automático (minutos)" hint="Tiempo de inactividad antes de cerrar sesión automáticamente. Vacío o 0: nunca." for="auto-logout">
          <input
            id="auto-logout"
            type="number"
            min="0"
            step="1"
            inputmode="numeric"
            class={`${inputClass} max-w-40`}
            placeholder="30"
            value={autoLogoutMinutes() || ""}
            onChange={(ev) => {
              const minutes = parseAutoLogoutMinutes(ev.currentTarget.value);
              setAutoLogoutMinutes(minutes);
              ev.currentTarget.value = minutes ? String(minutes) : "";
            }}
            data-testid="auto-logout"
          />
        </Field>
        <div>
          <Button variant="outline" onClick={openDialog} data-testid="change-pin">
            <KeyRound size={16} /> Cambiar Contraseña
          </Button>
        </div>
      </div>
      <Modal open={open()} onOpenChange={setOpen} title="Cambiar Contraseña" description="Escribe tu PIN actual y el nuevo PIN de cuatro dígitos.">
        <form class="space-y-4" onSubmit={(ev) => void submit(ev)} data-testid="change-pin-dialog">
          {pinField("current", "PIN actual")}
          {pinField("next", "Nuevo PIN")}
          {pinField("repeat", "Repite el nuevo PIN")}
          <p class="min-h-5 text-sm text-destructive" data-testid="change-pin-error">
            {error()}
          </p>
          <div class="flex justify-end gap-2">
            <Button variant="outline" onClick={() => setOpen(false)}>
              Cancelar
            </Button>
            <Button type="submit" disabled={busy()}>
              Guardar
            </Button>
          </div>
        </form>
      </Modal>
    </Card>
  );
}
