// Staff roles and who is calling: shared by the dispatcher and the
// transports (tpv-server, the desktop window), which pass the caller's
// tokens with every command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tpv::host {

// Lowest to highest; a higher role may do everything a lower one may.
// Public needs no session at all.
enum class Role { Public = 0, Camarero = 1, Encargado = 2, Administrador = 3 };

inline const char* roleName(Role role) {
  switch (role) {
    case Role::Public: return "public";
    case Role::Camarero: return "camarero";
    case Role::Encargado: return "encargado";
    case Role::Administrador: return "administrador";
  }
  return "public";
}

// The stored role text of a user; nullopt for anything else.
inline std::optional<Role> roleFromName(std::string_view name) {
  if (name == "camarero") return Role::Camarero;
  if (name == "encargado") return Role::Encargado;
  if (name == "administrador") return Role::Administrador;
  return std::nullopt;
}

inline bool hasRole(Role held, Role needed) { return static_cast<int>(held) >= static_cast<int>(needed); }

// What a transport received with a command: the staff session token and,
// for a command above the caller's role, an encargado's one-use
// authorization token. Either may be empty.
struct CallerTokens {
  std::string session;
  std::string authorization;
};

// The signed-in staff member behind a session.
struct Caller {
  std::int64_t userId = 0;
  std::string name;
  Role role = Role::Camarero;
  std::string sessionHash;    // SHA-256 of the session token, never the token
  std::int64_t expiresAt = 0;  // ms since epoch
};

}  // namespace tpv::host
