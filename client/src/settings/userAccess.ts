/** The application store as the user-management operations see it, with their audit entries. */
import { recordAudit } from "../audit/auditService";
import type { UserStoreAccess } from "../core/login/userManagement";
import type { AppStore } from "../core/store/appStore";

export function userAccess(store: AppStore): UserStoreAccess {
  return {
    users: () => store.state.users,
    selectedUser: () => store.state.selectedUser,
    setUsers: (users) => store.setUsers(users),
    setSelectedUser: (user) => store.setSelectedUser(user),
    adapter: () => store.storageAdapter,
    audit: (operation, details) => {
      const context = store.getAuditContext();
      if (context) void recordAudit(context, operation, "user", details);
    },
  };
}
