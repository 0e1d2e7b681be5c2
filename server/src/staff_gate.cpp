#include "staff_gate.h"

#include <regex>

#include "command_handlers.h"
#include "common/access_policy.h"

namespace tpv::server {

namespace {

using host::Role;

struct Entry {
  const char* method;  // "*" for any
  std::regex path;
  RouteRule rule;
};

const std::vector<Entry>& table() {
  static const std::vector<Entry> entries = [] {
    const auto role = [](Role r) { return RouteRule{RouteAccess::Role, r}; };
    const RouteRule open{RouteAccess::Public, Role::Public};
    return std::vector<Entry>{
        {"GET", std::regex("/api/server-info"), open},
        {"POST", std::regex("/api/devices/pair"), open},
        {"POST", std::regex("/api/session"), open},
        {"GET", std::regex("/api/staff"), open},
        {"GET", std::regex("/api/events"), role(Role::Camarero)},
        {"GET", std::regex("/api/printer/settings"), role(Role::Camarero)},
        // The handlers ask for an encargado unless it is the order's first
        // ticket, or the first drawer opening of a paid cash order.
        {"POST", std::regex("/api/printer/print-sequence"), role(Role::Camarero)},
        {"POST", std::regex("/api/printer/open-drawer"), role(Role::Camarero)},
        {"POST", std::regex("/api/printer/test-connection"), role(Role::Encargado)},
        {"POST", std::regex("/api/devices/pairing-code"), role(Role::Administrador)},
        {"GET", std::regex("/api/devices"), role(Role::Administrador)},
        {"DELETE", std::regex("/api/devices/[^/]+"), role(Role::Administrador)},
        {"*", std::regex("/api/aeat/.+"), role(Role::Camarero)},  // cancellations: isCancellationPath
    };
  }();
  return entries;
}

host::CommandResult sessionRequired() {
  host::CommandResult refused;
  refused.status = host::CommandStatus::Unauthorized;
  refused.code = "SESSION_REQUIRED";
  refused.error = "Inicie sesión para continuar";
  return refused;
}

}  // namespace

host::CallerTokens tokensOf(const httplib::Request& req) {
  host::CallerTokens tokens{req.get_header_value("X-TPV-Session"), req.get_header_value("X-TPV-Authorization")};
  if (tokens.session.empty() && req.path == "/api/events" && req.has_param("session"))
    tokens.session = req.get_param_value("session");
  return tokens;
}

bool isCancellationPath(const std::string& path) {
  // The bridge cancels at /api/facturas/anulacion; any path naming a
  // cancellation is treated as one, so no spelling slips past the role.
  return path.rfind("/api/aeat/", 0) == 0 && common::toLower(path).find("anul") != std::string::npos;
}

RouteRule routeRuleFor(const std::string& method, const std::string& path) {
  const std::string m = method == "HEAD" ? "GET" : method;
  if (isCancellationPath(path)) return {RouteAccess::Role, Role::Encargado};
  for (const auto& entry : table()) {
    if ((std::string(entry.method) == "*" || entry.method == m) && std::regex_match(path, entry.path))
      return entry.rule;
  }
  return {};
}

bool staffAllowed(host::StaffAccess& staff, const httplib::Request& req, httplib::Response& res) {
  const RouteRule rule = routeRuleFor(req.method, req.path);
  if (rule.access == RouteAccess::Public) return true;
  const host::CallerTokens tokens = tokensOf(req);
  if (rule.access == RouteAccess::Commands) {
    if (staff.authenticate(tokens.session)) return true;
    sendFailure(res, sessionRequired());
    return false;
  }
  const auto permitted = staff.permit(tokens, rule.role, req.method + " " + req.path);
  if (permitted.ok()) return true;
  sendFailure(res, permitted);
  return false;
}

std::shared_ptr<host::StaffAccess> noStaff() {
  class Nobody : public host::StaffAccess {
   public:
    std::optional<host::Caller> authenticate(std::string_view) override { return std::nullopt; }
    host::CommandResult permit(const host::CallerTokens&, host::Role, std::string_view) override {
      return sessionRequired();
    }
    bool claimOrderOnce(host::OrderOnceKind, std::int64_t) override { return false; }
    void releaseOrderOnce(host::OrderOnceKind, std::int64_t) override {}
  };
  return std::make_shared<Nobody>();
}

}  // namespace tpv::server
