// Who may call which /api path of tpv-server: the staff session every
// non-public path needs, and ONE table of the roles of the routes that are
// not dispatcher commands (printer, devices, fiscal bridge, events). The
// command routes leave the role to the dispatcher, which checks it for the
// desktop window the same way.
#pragma once

#include <memory>
#include <string>

#include <httplib.h>

#include "host/dispatcher.h"

namespace tpv::server {

// X-TPV-Session and X-TPV-Authorization; for GET /api/events (EventSource
// sends no headers) the session may come as the "session" query value.
host::CallerTokens tokensOf(const httplib::Request& req);

enum class RouteAccess {
  Public,    // no session
  Commands,  // a session; the dispatcher decides the role of the command
  Role,      // a session whose user has `role` (or an authorization lifting it)
};

struct RouteRule {
  RouteAccess access = RouteAccess::Commands;
  host::Role role = host::Role::Camarero;
};

// The rule of a request to an /api path; paths outside the table need a session.
RouteRule routeRuleFor(const std::string& method, const std::string& path);

// A fiscal bridge path that cancels an invoice (any letter case, any
// spelling the bridge would route to its cancellation).
bool isCancellationPath(const std::string& path);

// Answers 401 SESSION_REQUIRED or 403 ROLE_REQUIRED and returns false when
// the request may not go on; nothing of the request has been read yet.
bool staffAllowed(host::StaffAccess& staff, const httplib::Request& req, httplib::Response& res);

// A StaffAccess that knows no session: every non-public path is refused.
std::shared_ptr<host::StaffAccess> noStaff();

}  // namespace tpv::server
