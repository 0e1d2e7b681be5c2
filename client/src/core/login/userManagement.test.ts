import { describe, expect, it, vi } from "vitest";
import { failure, success } from "../result";
import type { StorageAdapter } from "../storage/StorageAdapter";
import type { User } from "../types";
import { verifyPin } from "./pinHash";
import { createUser, deleteUser, nextUserId, updateUser, type UserStoreAccess } from "./userManagement";

vi.mock("../shell/toast", () => ({ notify: vi.fn() }));
import { notify } from "../shell/toast";

function access(users: User[], selected: User | null, adapter: Partial<StorageAdapter>) {
  const state = { users, selected };
  const store: UserStoreAccess = {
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
});
