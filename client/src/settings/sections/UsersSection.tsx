/** "Usuarios": the logged-in user and the list of users, with the user dialog. */
import { createSignal, For, Show } from "solid-js";
import { Pencil, UserPlus } from "lucide-solid";
import { createUser, deleteUser, isValidPin, PIN_FORMAT_ERROR, updateUser, type UserForm } from "../../core/login/userManagement";
import { Avatar } from "../../core/shell/Avatar";
import { Button, Card, Modal, RowEditDelete } from "../../core/shell/ui";
import { getAppStore } from "../../core/store/appStore";
import type { User } from "../../core/types";
import { Field, inputClass } from "../controls";
import { userAccess } from "../userAccess";

export function UsersSection() {
  const store = getAppStore();
  const access = userAccess(store);
  const [editing, setEditing] = createSignal<User | null>(null);
  const [open, setOpen] = createSignal(false);
  const [form, setForm] = createSignal<UserForm>({ name: "", profilePicture: "", pin: "" });
  const [saving, setSaving] = createSignal(false);
  const [formError, setFormError] = createSignal("");

  const openCreate = () => {
    setEditing(null);
    setForm({ name: "", profilePicture: "", pin: "" });
    setFormError("");
    setOpen(true);
  };
  const openEdit = (user: User) => {
    setEditing(user);
    setForm({ name: user.name, profilePicture: user.profilePicture ?? "", pin: "" });
    setFormError("");
    setOpen(true);
  };

  const save = async (ev: Event) => {
    ev.preventDefault();
    if (saving()) return;
    const user = editing();
    // A PIN the keypad could not type is corrected in the dialog, which stays open.
    const pinRequired = user === null || form().pin !== "";
    const problem = form().name.trim() === "" ? "Escribe el nombre del usuario." : pinRequired && !isValidPin(form().pin) ? PIN_FORMAT_ERROR : "";
    setFormError(problem);
    if (problem) return;
    setSaving(true);
    try {
      if (user) await updateUser(access, user, form());
      else await createUser(access, form());
    } finally {
      setSaving(false);
      setOpen(false);
    }
  };

  const field = (key: keyof UserForm) => (ev: InputEvent & { currentTarget: HTMLInputElement }) =>
    setForm({ ...form(), [key]: ev.currentTarget.value });

  return (
    <div class="space-y-4">
      <Card title="Usuario Actual">
        <Show when={store.state.selectedUser}>
          {(me) => (
            <div class="flex flex-wrap items-center gap-4" data-testid="current-user">
              <Avatar name={me().name} src={me().profilePicture} class="h-14 w-14" textClass="text-xl" />
              <div class="min-w-0 flex-1">
                <div class="truncate text-lg font-semibold">{me().name}</div>
                <div class="text-sm text-muted-foreground">Usuario actual</div>
              </div>
              <Button variant="outline" onClick={() => openEdit(store.state.users.find((u) => u.id === me().id) ?? me())}>
                <Pencil size={16} /> Editar Usuario
              </Button>
            </div>
          )}
        </Show>
      </Card>

      <Card title="Lista de Usuarios">
        <div class="max-h-[300px] space-y-2 overflow-y-auto pr-1" data-testid="user-list">
          <For each={store.state.users}>
            {(user) => (
              <div class="flex items-center gap-3 rounded-[var(--radius)] border border-border p-2" data-testid="user-row" data-user-id={user.id}>
                <Avatar name={user.name} src={user.profilePicture} class="h-10 w-10" />
                <span class="min-w-0 flex-1 truncate font-medium" data-testid="user-row-name">
                  {user.name}
                </span>
                <RowEditDelete name={user.name} onEdit={() => openEdit(user)} onDelete={() => void deleteUser(access, user.id)} />
              </div>
            )}
          </For>
        </div>
        <Button class="mt-4" onClick={openCreate} data-testid="create-user">
          <UserPlus size={16} /> Crear Nuevo Usuario
        </Button>
      </Card>

      <Modal open={open()} onOpenChange={setOpen} title={editing() ? "Editar Usuario" : "Crear Nuevo Usuario"}>
        <form class="space-y-4" onSubmit={(ev) => void save(ev)} data-testid="user-dialog">
          <Field label="Nombre" for="user-name">
            <input id="user-name" class={inputClass} placeholder="Nombre del usuario" value={form().name} onInput={field("name")} />
          </Field>
          <Field label="URL de la Imagen de Perfil" for="user-picture">
            <input
              id="user-picture"
              class={inputClass}
              placeholder="https://ejemplo.com/avatar.png"
              value={form().profilePicture}
              onInput={field("profilePicture")}
            />
          </Field>
          <Field label="PIN" for="user-pin" hint="Cuatro dígitos. Vacío al editar: se mantiene el PIN actual.">
            <input
              id="user-pin"
              type="password"
              inputmode="numeric"
              autocomplete="new-password"
              maxLength={4}
              class={inputClass}
              placeholder="****"
              value={form().pin}
              onInput={field("pin")}
              data-testid="user-pin"
            />
          </Field>
          <p class="min-h-5 text-sm text-destructive" role="alert" data-testid="user-form-error">
            {formError()}
          </p>
          <div class="flex justify-end gap-2 pt-2">
            <Button variant="outline" onClick={() => setOpen(false)}>
              Cancelar
            </Button>
            <Button type="submit" disabled={saving()}>
              Guardar
            </Button>
          </div>
        </form>
      </Modal>
    </div>
  );
}
