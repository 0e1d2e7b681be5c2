/**
 * "Personal y PIN": the administrador's own PIN (already personal after the
 * first login, and changeable here), and the camareros and encargados
 * added with their first PIN through the same operations as Ajustes →
 * Usuarios: the user is stored, then the PIN is set where PINs are kept
 * (hashed there; this screen forgets it at once).
 */
import { createSignal, For, onMount, Show } from "solid-js";
import { changeOwnPin, createUser, PIN_CHANGE_TEXTS, userAccess } from "../login";
import { getAppStore } from "../../lib/store/appStore";
import { staffSession } from "../../lib/staff/staffSession";
import { ROLE_LABELS, roleOf } from "../../lib/staff/roles";
import { notify } from "../../ui/toast";
import { Button } from "../../ui/ui";
import { checkMember, type MemberForm } from "./setupSteps";
import { SetupField, SetupInput, SetupSelect, StepActions } from "./SetupControls";
import { createBusyGuard } from "./busyGuard";

const EMPTY_MEMBER: MemberForm = { name: "", role: "camarero", pin: "", repeat: "" };
const ROLE_CHOICES = [
  { value: "camarero" as const, label: ROLE_LABELS.camarero },
  { value: "encargado" as const, label: ROLE_LABELS.encargado },
];

export function StaffStep(props: { onDone: () => void; onSkip: () => void }) {
  const store = getAppStore();
  const access = userAccess(store);
  const [member, setMember] = createSignal<MemberForm>(EMPTY_MEMBER);
  const [errors, setErrors] = createSignal<Partial<Record<string, string>>>({});
  const { busy, run } = createBusyGuard();
  const [pins, setPins] = createSignal({ current: "", next: "", repeat: "" });
  const [pinMessage, setPinMessage] = createSignal<{ text: string; ok: boolean } | null>(null);
  const pinIsPersonal = () => staffSession()?.user.mustChangePin !== true;

  // The list new ids are counted from: read it when the session has not yet.
  onMount(async () => {
    if (store.state.users.length > 0) return;
    const read = await store.storageAdapter.getUsers();
    if (read.ok && store.state.users.length === 0) store.setUsers(read.value);
  });

  const edit = (field: keyof MemberForm, value: string) => setMember({ ...member(), [field]: value } as MemberForm);
  const memberTyped = () => member().name.trim() !== "" || member().pin !== "";

  /** Stores the member typed; true when there was nothing to add or it was added. */
  const addMember = async (): Promise<boolean> => {
    const checked = checkMember(member(), store.state.users.map((u) => u.name));
    if (!checked.ok) {
      setErrors(checked.errors);
      return false;
    }
    setErrors({});
    const { name, role, pin } = checked.value;
    const added = await createUser(access, { name, role, pin, profilePicture: "" });
    if (added) setMember(EMPTY_MEMBER);
    return added;
  };

  const add = () =>
    run(async () => {
      await addMember();
    });

  const changePin = () =>
    run(async () => {
      const { outcome, message } = await changeOwnPin(access, pins());
      if (outcome === "changed") {
        setPins({ current: "", next: "", repeat: "" });
        setPinMessage({ text: "Tu nuevo PIN ya está activo.", ok: true });
        notify({ title: "PIN cambiado", description: "Tu nuevo PIN ya está activo." });
      } else {
        setPinMessage({ text: message ? `${PIN_CHANGE_TEXTS[outcome]} ${message}` : PIN_CHANGE_TEXTS[outcome], ok: false });
      }
    });

  const continueOn = () =>
    run(async () => {
      if (memberTyped() && !(await addMember())) return;
      props.onDone();
    });

  const pinInput = (key: "current" | "next" | "repeat") => (
    <SetupInput id={`setup-own-pin-${key}`} type="password" inputMode="numeric" maxLength={4} autocomplete={key === "current" ? "current-password" : "new-password"} value={pins()[key]} onInput={(v) => setPins({ ...pins(), [key]: v })} />
  );

  return (
    <div class="space-y-6" data-testid="setup-staff">
      <section>
        <h3 class="text-base font-semibold">Tu PIN de administrador</h3>
        <p class="mt-1 text-sm text-muted-foreground" data-testid="setup-own-pin-status">
          {pinIsPersonal() ? "Ya has cambiado el PIN inicial por uno propio. Puedes cambiarlo otra vez aquí." : "Tienes que cambiar el PIN inicial antes de seguir."}
        </p>
        <div class="mt-3 grid gap-3 sm:grid-cols-3">
          <SetupField id="setup-own-pin-current" label="PIN actual">
            {pinInput("current")}
          </SetupField>
          <SetupField id="setup-own-pin-next" label="PIN nuevo">
            {pinInput("next")}
          </SetupField>
          <SetupField id="setup-own-pin-repeat" label="Repite el PIN nuevo">
            {pinInput("repeat")}
          </SetupField>
        </div>
        <div class="mt-3 flex flex-wrap items-center gap-3">
          <Button variant="outline" disabled={busy()} onClick={() => void changePin()} data-testid="setup-own-pin-change">
            Cambiar mi PIN
          </Button>
          <Show when={pinMessage()}>
            {(message) => (
              <span class={`text-sm ${message().ok ? "" : "text-destructive"}`} role="status" data-testid="setup-own-pin-message">
                {message().text}
              </span>
            )}
          </Show>
        </div>
      </section>

      <section>
        <h3 class="text-base font-semibold">Equipo</h3>
        <ul class="mt-2 divide-y divide-border rounded-[var(--radius)] border border-border text-sm" data-testid="setup-staff-list">
          <For each={store.state.users}>
            {(user) => (
              <li class="flex items-center justify-between gap-3 px-3 py-2" data-testid="setup-staff-member">
                <span class="font-medium">{user.name}</span>
                <span class="text-muted-foreground">{ROLE_LABELS[roleOf(user)]}</span>
              </li>
            )}
          </For>
        </ul>
        <p class="mt-3 text-sm text-muted-foreground">
          Añade a cada camarero o encargado con un PIN de 4 dígitos. Se le pedirá cambiarlo la primera vez que entre.
        </p>
        <div class="mt-3 grid gap-3 sm:grid-cols-2">
          <SetupField id="setup-member-name" label="Nombre" error={errors().name}>
            <SetupInput id="setup-member-name" value={member().name} invalid={!!errors().name} onInput={(v) => edit("name", v)} />
          </SetupField>
          <SetupField id="setup-member-role" label="Puesto" error={errors().role}>
            <SetupSelect id="setup-member-role" value={member().role} choices={ROLE_CHOICES} onChange={(v) => edit("role", v)} />
          </SetupField>
          <SetupField id="setup-member-pin" label="PIN (4 dígitos)" error={errors().pin}>
            <SetupInput id="setup-member-pin" type="password" inputMode="numeric" maxLength={4} autocomplete="new-password" value={member().pin} invalid={!!errors().pin} onInput={(v) => edit("pin", v)} />
          </SetupField>
          <SetupField id="setup-member-repeat" label="Repite el PIN" error={errors().repeat}>
            <SetupInput id="setup-member-repeat" type="password" inputMode="numeric" maxLength={4} autocomplete="new-password" value={member().repeat} invalid={!!errors().repeat} onInput={(v) => edit("repeat", v)} />
          </SetupField>
        </div>
        <div class="mt-3">
          <Button variant="outline" disabled={busy()} onClick={() => void add()} data-testid="setup-member-add">
            Añadir al equipo
          </Button>
        </div>
      </section>

      <StepActions busy={busy()} skippable={pinIsPersonal()} onSave={() => void continueOn()} onSkip={props.onSkip} />
    </div>
  );
}
