/** Creating, editing and deleting users (used by the settings screen). */
import type { StorageAdapter } from "../storage/StorageAdapter";
import type { User } from "../types";
import { notify } from "../shell/toast";
import { hashPin, verifyPin } from "./pinHash";

export type UserAuditOperation = "user_create" | "user_update" | "user_delete";

/** Records a user change (entity "user"); values never carry the PIN. */
export type UserAuditor = (
  operation: UserAuditOperation,
  details: { entityId: number; oldValues?: unknown; newValues?: unknown; operationDetails?: string },
) => void;

export interface UserStoreAccess {
  users(): readonly User[];
  selectedUser(): User | null;
  setUsers(users: readonly User[]): void;
  setSelectedUser(user: User | null): void;
  adapter(): StorageAdapter;
  audit?: UserAuditor;
}

/** A user as the audit trail may show it: everything but the PIN (neither digits nor hash). */
export function auditableUser(user: User): Omit<User, "pin"> {
  const { pin: _pin, ...rest } = user;
  return { ...rest, pinnedProductIds: [...(rest.pinnedProductIds ?? [])] };
}

export const LAST_USER_ERROR = "No se puede eliminar el último usuario: sin usuarios nadie podría abrir el TPV.";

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
  store.audit?.("user_create", { entityId: user.id, newValues: auditableUser(user) });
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
  store.audit?.("user_update", {
    entityId: user.id,
    oldValues: auditableUser(original),
    newValues: auditableUser(user),
    ...(form.pin !== "" ? { operationDetails: "PIN cambiado" } : {}),
  });
  if (store.selectedUser()?.id === user.id) store.setSelectedUser(user);
  notify({ title: "Usuario actualizado", description: `Usuario "${user.name}" actualizado correctamente.` });
  return true;
}

export async function deleteUser(store: UserStoreAccess, userId: number): Promise<boolean> {
  const user = store.users().find((u) => u.id === userId);
  if (!user) return false;
  if (store.users().length <= 1) {
    notify({ title: "Error al eliminar usuario", description: LAST_USER_ERROR, variant: "destructive" });
    return false;
  }
  const result = await store.adapter().deleteUser(user);
  if (!result.ok) {
    notify({ title: "Error al eliminar usuario", description: result.error.message, variant: "destructive" });
    return false;
  }
  store.setUsers(store.users().filter((u) => u.id !== userId));
  store.audit?.("user_delete", { entityId: user.id, oldValues: auditableUser(user) });
  if (store.selectedUser()?.id === userId) store.setSelectedUser(null);
  notify({ title: "Usuario eliminado", description: `Usuario "${user.name}" eliminado correctamente.` });
  return true;
}

export type PinChangeOutcome = "changed" | "wrong-current" | "bad-format" | "mismatch" | "failed" | "no-user";

export const PIN_CHANGE_TEXTS: Record<Exclude<PinChangeOutcome, "changed">, string> = {
  "wrong-current": "El PIN actual no es correcto.",
  "bad-format": PIN_FORMAT_ERROR,
  mismatch: "Los dos PIN nuevos no coinciden.",
  failed: "No se ha podido guardar el nuevo PIN.",
  "no-user": "No hay ningún usuario con la sesión iniciada.",
};

/**
 * "Cambiar Contraseña": the logged-in user's PIN, after checking the current
 * one. Stored hashed; recorded as a user update without any PIN in it.
 */
export async function changeOwnPin(
  store: UserStoreAccess,
  form: { current: string; next: string; repeat: string },
): Promise<{ outcome: PinChangeOutcome; message?: string }> {
  const selected = store.selectedUser();
  const user = selected ? (store.users().find((u) => u.id === selected.id) ?? selected) : null;
  if (!user) return { outcome: "no-user" };
  if (!(await verifyPin(form.current, user.pin)).matches) return { outcome: "wrong-current" };
  if (!isValidPin(form.next)) return { outcome: "bad-format" };
  if (form.next !== form.repeat) return { outcome: "mismatch" };
  const changed: User = { ...user, pin: await hashPin(form.next) };
  const result = await store.adapter().updateUser(changed);
  if (!result.ok) return { outcome: "failed", message: result.error.message };
  store.setUsers(store.users().map((u) => (u.id === changed.id ? changed : u)));
  store.audit?.("user_update", {
    entityId: changed.id,
    operationDetails: "PIN cambiado",
    oldValues: auditableUser(user),
    newValues: auditableUser(changed),
  });
  return { outcome: "changed" };
}
