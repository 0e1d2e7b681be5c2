/** Creating, editing and deleting users (used by the settings screen). */
import type { StorageAdapter } from "../storage/StorageAdapter";
import type { User } from "../types";
import { notify } from "../shell/toast";
import { hashPin } from "./pinHash";

export interface UserStoreAccess {
  users(): readonly User[];
  selectedUser(): User | null;
  setUsers(users: readonly User[]): void;
  setSelectedUser(user: User | null): void;
  adapter(): StorageAdapter;
}

export interface UserForm {
  name: string;
  profilePicture: string;
  /** Digits typed in the form; empty keeps the stored PIN when editing. */
  pin: string;
}

export function nextUserId(users: readonly User[]): number {
  return users.reduce((max, u) => Math.max(max, u.id), 0) + 1;
}

/** The keypad logs in with exactly four digits, so other PINs are refused up front. */
export const PIN_FORMAT_ERROR = "El PIN debe tener exactamente 4 dígitos.";
export function isValidPin(pin: string): boolean {
  return /^\d{4}$/.test(pin);
}

export async function createUser(store: UserStoreAccess, form: UserForm): Promise<boolean> {
  if (!isValidPin(form.pin)) {
    notify({ title: "Error al crear usuario", description: PIN_FORMAT_ERROR, variant: "destructive" });
    return false;
  }
  const user: User = {
    id: nextUserId(store.users()),
    name: form.name.trim(),
    profilePicture: form.profilePicture.trim(),
    pin: await hashPin(form.pin),
    pinnedProductIds: [],
  };
  const result = await store.adapter().createUser(user);
  if (!result.ok) {
    notify({ title: "Error al crear usuario", description: result.error.message, variant: "destructive" });
    return false;
  }
  store.setUsers([...store.users(), user]);
  notify({ title: "Usuario creado", description: `Usuario "${user.name}" creado correctamente.` });
  return true;
}

export async function updateUser(store: UserStoreAccess, original: User, form: UserForm): Promise<boolean> {
  if (form.pin !== "" && !isValidPin(form.pin)) {
    notify({ title: "Error al actualizar usuario", description: PIN_FORMAT_ERROR, variant: "destructive" });
    return false;
  }
  const user: User = {
    ...original,
    name: form.name.trim(),
    profilePicture: form.profilePicture.trim(),
    pin: form.pin === "" ? original.pin : await hashPin(form.pin),
  };
  const result = await store.adapter().updateUser(user);
  if (!result.ok) {
    notify({ title: "Error al actualizar usuario", description: result.error.message, variant: "destructive" });
    return false;
  }
  store.setUsers(store.users().map((u) => (u.id === user.id ? user : u)));
  if (store.selectedUser()?.id === user.id) store.setSelectedUser(user);
  notify({ title: "Usuario actualizado", description: `Usuario "${user.name}" actualizado correctamente.` });
  return true;
}

export async function deleteUser(store: UserStoreAccess, userId: number): Promise<boolean> {
  const user = store.users().find((u) => u.id === userId);
  if (!user) return false;
  const result = await store.adapter().deleteUser(user);
  if (!result.ok) {
    notify({ title: "Error al eliminar usuario", description: result.error.message, variant: "destructive" });
    return false;
  }
  store.setUsers(store.users().filter((u) => u.id !== userId));
  if (store.selectedUser()?.id === userId) store.setSelectedUser(null);
  notify({ title: "Usuario eliminado", description: `Usuario "${user.name}" eliminado correctamente.` });
  return true;
}
