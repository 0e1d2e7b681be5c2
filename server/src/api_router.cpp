#include "server/api_router.h"

#include <algorithm>

#include "json_response.h"

namespace tpv::server {

void ApiRouter::add(const std::string& method, const std::string& pattern, Handler handler) {
  auto route = std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) { return r.pattern == pattern; });
  if (route == routes_.end()) {
    routes_.push_back(Route{pattern, std::regex(pattern), {}});
    route = std::prev(routes_.end());
  }
  route->byMethod[method] = std::move(handler);
}

void ApiRouter::handle(const httplib::Request& req, httplib::Response& res) const {
  for (const auto& route : routes_) {
    std::smatch match;
    if (!std::regex_match(req.path, match, route.regex)) continue;

    auto handler = route.byMethod.find(req.method);
    // HEAD is GET without the body; httplib drops the body itself.
    if (handler == route.byMethod.end() && req.method == "HEAD") handler = route.byMethod.find("GET");
    if (handler != route.byMethod.end()) {
      handler->second(req, res, match);
      return;
    }

    std::string allow;
    for (const auto& [method, unused] : route.byMethod) allow += (allow.empty() ? "" : ", ") + method;
    res.set_header("Allow", allow);
    sendError(res, 405, "Método " + req.method + " no permitido en " + req.path + " (permitidos: " + allow + ")");
    return;
  }
  sendError(res, 404, "Ruta no encontrada: " + req.path);
}

}  // namespace tpv::server
