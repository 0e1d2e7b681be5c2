import { describe, expect, it, vi } from "vitest";
import { failure, success } from "../result";
import type { StorageAdapter } from "../storage/StorageAdapter";
import type { User } from "../types";
import { verifyPin } from "./pinHash";
import { changeOwnPin, createUser, deleteUser, LAST_USER_ERROR, nextUserId, updateUser, type UserAuditor, type UserStoreAccess } from "./userManagement";
import { hashPin } from "./pinHash";

vi.mock("../shell/toast", () => ({ notify: vi.fn() }));
import { notify } from "../shell/toast";

function access(users: User[], selected: User | null, adapter: Partial<StorageAdapter>, audit?: UserAuditor) {
  const state = { users, selected };
  const store: UserStoreAccess = {
    audit,
    users: () => state.users,
    selectedUser: () => state.selected,
    setUsers: (u) => (state.users = [...u]),
    setSelectedUser: (u) => (state.selected = u),
    adapter: () => adapter as StorageAdapter,
  };
  return { store, state };
}

const ramiro: User = { id: 1, name: "Ramiro", profilePicture: "/zizuz.svg", pin: "pbkdf2-sha256$1$AA==$AA==", pinnedProductIds: [1, 2] };
const celia: User = { id: 4, name: "Celia", profilePicture: "/rode.svg", pin: "pbkdf2-sha256$1$AA==$BB==", pinnedProductIds: [] };

describe("user management", () => {
  it("numbers new users after the highest id, 1 in an empty list", () => {
    expect(nextUserId([])).toBe(1);
    expect(nextUserId([ramiro, celia])).toBe(5);
  });

  it("creates a user with the PIN hashed and announces it", async () => {
    const createUserFn = vi.fn(async () => success());
    const { store, state } = access([ramiro], null, { createUser: createUserFn });
    expect(await createUser(store, { name: " Lola ", profilePicture: "", pin: "4321" })).toBe(true);
    const created = state.users[1]!;
    expect(created).toMatchObject({ id: 2, name: "Lola", pinnedProductIds: [] });
    expect((await verifyPin("4321", created.pin)).matches).toBe(true);
    expect(createUserFn).toHaveBeenCalledWith(created);
    expect(notify).toHaveBeenLastCalledWith({ title: "Usuario creado", description: 'Usuario "Lola" creado correctamente.' });
  });

  it("refuses a PIN that the keypad could not type, and reports storage failures", async () => {
    const { store, state } = access([ramiro], null, { createUser: vi.fn(async () => failure("STORAGE_WRITE_FAILED", "UNIQUE constraint failed")) });
    expect(await createUser(store, { name: "Lola", profilePicture: "", pin: "12" })).toBe(false);
    expect(await createUser(store, { name: "Lola", profilePicture: "", pin: "1234" })).toBe(false);
    expect(notify).toHaveBeenLastCalledWith({ title: "Error al crear usuario", description: "UNIQUE constraint failed", variant: "destructive" });
    expect(state.users).toEqual([ramiro]);
  });

  it("keeps the stored PIN when the form's PIN is empty and refreshes the logged-in user", async () => {
    const updateUserFn = vi.fn(async () => success());
    const { store, state } = access([ramiro, celia], ramiro, { updateUser: updateUserFn });
    expect(await updateUser(store, ramiro, { name: "Ramiro G.", profilePicture: "/zizuz.svg", pin: "" })).toBe(true);
    expect(state.users[0]).toEqual({ ...ramiro, name: "Ramiro G." });
    expect(state.selected).toEqual({ ...ramiro, name: "Ramiro G." });
  });

  it("deleting the logged-in user logs out; an unknown id does nothing", async () => {
    const deleteUserFn = vi.fn(async () => success());
    const { store, state } = access([ramiro, celia], celia, { deleteUser: deleteUserFn });
    expect(await deleteUser(store, 99)).toBe(false);
    expect(deleteUserFn).not.toHaveBeenCalled();
    expect(await deleteUser(store, 4)).toBe(true);
    expect(state.users).toEqual([ramiro]);
    expect(state.selected).toBeNull();
    expect(notify).toHaveBeenLastCalledWith({ title: "Usuario eliminado", description: 'Usuario "Celia" eliminado correctamente.' });
  });

  it("records user_create, user_update and user_delete with values that never hold the PIN", async () => {
    const audit = vi.fn<UserAuditor>();
    const ok = vi.fn(async () => success());
    const { store } = access([ramiro, celia], null, { createUser: ok, updateUser: ok, deleteUser: ok }, audit);
    await createUser(store, { name: "Marta", profilePicture: "", pin: "2468" });
    await updateUser(store, celia, { name: "Celia R.", profilePicture: "/rode.svg", pin: "1357" });
    await deleteUser(store, 1);
    expect(audit.mock.calls.map(([op, d]) => [op, d.entityId])).toEqual([
      ["user_create", 5],
      ["user_update", 4],
      ["user_delete", 1],
    ]);
    expect(audit.mock.calls[0]![1].newValues).toEqual({ id: 5, name: "Marta", profilePicture: "", pinnedProductIds: [] });
    expect(audit.mock.calls[1]![1]).toMatchObject({ oldValues: { name: "Celia" }, newValues: { name: "Celia R." }, operationDetails: "PIN cambiado" });
    const written = JSON.stringify(audit.mock.calls);
    expect(written).not.toMatch(/pin"|pbkdf2|2468|1357/);
  });

  it("refuses to delete the last user, so the till can always be opened", async () => {
    const deleteUserFn = vi.fn(async () => success());
    const audit = vi.fn<UserAuditor>();
    const { store, state } = access([ramiro], ramiro, { deleteUser: deleteUserFn }, audit);
    expect(await deleteUser(store, 1)).toBe(false);
    expect(deleteUserFn).not.toHaveBeenCalled();
    expect(audit).not.toHaveBeenCalled();
    expect(state.users).toEqual([ramiro]);
    expect(state.selected).toEqual(ramiro);
    expect(notify).toHaveBeenLastCalledWith({ title: "Error al eliminar usuario", description: LAST_USER_ERROR, variant: "destructive" });
  });

  it.each<[string, { current: string; next: string; repeat: string }, string]>([
    ["wrong current PIN", { current: "9999", next: "2468", repeat: "2468" }, "wrong-current"],
    ["new PIN not four digits", { current: "1111", next: "246", repeat: "246" }, "bad-format"],
    ["letters", { current: "1111", next: "24a8", repeat: "24a8" }, "bad-format"],
    ["repeat differs", { current: "1111", next: "2468", repeat: "2469" }, "mismatch"],
    ["all good", { current: "1111", next: "2468", repeat: "2468" }, "changed"],
  ])("changing one's own PIN: %s", async (_name, form, outcome) => {
    const me: User = { ...ramiro, pin: await hashPin("1111", 1000) };
    const updateUserFn = vi.fn(async () => success());
    const audit = vi.fn<UserAuditor>();
    const { store, state } = access([me, celia], me, { updateUser: updateUserFn }, audit);
    expect((await changeOwnPin(store, form)).outcome).toBe(outcome);
    const stored = state.users[0]!;
    if (outcome === "changed") {
      expect((await verifyPin("2468", stored.pin)).matches).toBe(true);
      expect(updateUserFn).toHaveBeenCalledWith(stored);
      expect(audit.mock.calls.map(([op, d]) => [op, d.entityId, d.operationDetails])).toEqual([["user_update", 1, "PIN cambiado"]]);
      expect(JSON.stringify(audit.mock.calls)).not.toContain("pbkdf2");
    } else {
      expect(stored).toBe(me);
      expect(updateUserFn).not.toHaveBeenCalled();
      expect(audit).not.toHaveBeenCalled();
    }
  });
});
