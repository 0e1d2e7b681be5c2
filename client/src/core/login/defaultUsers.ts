/** The two users created on a fresh installation, and the debug test user. */
import type { User } from "../types";
import { hashPin } from "./pinHash";
import type { InstallationConfig } from "./installation";

export const TEST_USER_ID = 0;

export async function buildDefaultUsers(config: InstallationConfig): Promise<User[]> {
  const [ramiroPin, celiaPin] = await Promise.all([hashPin(config.defaultUserPins.Ramiro), hashPin(config.defaultUserPins.Celia)]);
  return [
    { id: 1, name: "Ramiro", profilePicture: "/zizuz.svg", pin: ramiroPin, pinnedProductIds: [1, 2, 3, 4, 5, 6] },
    { id: 2, name: "Celia", profilePicture: "/rode.svg", pin: celiaPin, pinnedProductIds: [1, 2, 3] },
  ];
}

/** Offered only on the login screen while debug is configured on; never stored. */
export async function buildTestUser(config: InstallationConfig): Promise<User> {
  return { id: TEST_USER_ID, name: "Test", profilePicture: "", pin: await hashPin(config.testUserPin), pinnedProductIds: [] };
}
