#include "device_routes.h"

#include "common/access_policy.h"
#include "json_response.h"

namespace tpv::server {

namespace {

using nlohmann::json;

bool refuseUnlessCounter(const httplib::Request& req, httplib::Response& res) {
  if (isCounterRequest(req)) return false;
  sendError(res, 403, "Solo la caja puede gestionar los dispositivos", "COUNTER_ONLY");
  return true;
}

}  // namespace

bool isCounterRequest(const httplib::Request& req) {
  return common::isLoopbackHost(req.remote_addr) && common::AccessPolicy::isCounterHost(req.get_header_value("Host"));
}

std::string deviceTokenOf(const httplib::Request& req) {
  const std::string authorization = req.get_header_value("Authorization");
  if (common::toLower(authorization.substr(0, 7)) == "bearer ") {
    const auto start = authorization.find_first_not_of(' ', 7);
    return start == std::string::npos ? std::string() : authorization.substr(start);
  }
  if (req.path == "/api/events" && req.has_param("token")) return req.get_param_value("token");
  return {};
}

bool isPublicApiPath(const std::string& path) { return path == "/api/server-info" || path == "/api/devices/pair"; }

void registerDeviceRoutes(ApiRouter& router, std::shared_ptr<DeviceRegistry> registry, bool secure) {
  router.add("GET", "/api/server-info",
             [registry, secure](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
               json info = {{"server", "tpv-server"}, {"secure", secure}, {"device", nullptr}};
               if (isCounterRequest(req)) {
                 info["role"] = "counter";
               } else if (auto device = registry->authenticate(deviceTokenOf(req))) {
                 info["role"] = "device";
                 info["device"] = toJson(*device);
               } else {
                 info["role"] = "unpaired";
               }
               sendJson(res, 200, info);
             });

  router.add("POST", "/api/devices/pairing-code",
             [registry](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
               if (refuseUnlessCounter(req, res)) return;
               const auto code = registry->newPairingCode();
               sendJson(res, 200,
                        {{"code", code.code},
                         {"expiresAt", code.expiresAt},
                         {"validSeconds", std::chrono::seconds(DeviceRegistry::kCodeLifetime).count()}});
             });

  router.add("POST", "/api/devices/pair",
             [registry](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
               const json body = json::parse(req.body, nullptr, false);
               if (!body.is_object() || !body.value("code", json()).is_string() ||
                   !body.value("name", json()).is_string()) {
                 return sendError(res, 400, "Indique el código de emparejamiento (\"code\") y el nombre del dispositivo (\"name\")");
               }
               // Wrong codes are counted per address the try comes from.
               const auto result =
                   registry->pair(body["code"].get<std::string>(), body["name"].get<std::string>(), req.remote_addr);
               if (const auto* error = std::get_if<DeviceRegistry::PairError>(&result)) {
                 switch (*error) {
                   case DeviceRegistry::PairError::BadName:
                     return sendError(res, 400, "El nombre del dispositivo debe tener entre 1 y 60 caracteres visibles",
                                      "DEVICE_NAME_INVALID");
                   case DeviceRegistry::PairError::AddressRefused:
                     return sendError(res, 403,
                                      "Demasiados códigos incorrectos desde este dispositivo: pida un código nuevo en la caja",
                                      "PAIRING_ATTEMPTS_EXHAUSTED");
                   case DeviceRegistry::PairError::TooManyAttempts: {
                     const auto retryAfter = registry->pairingRetryAfterSeconds();
                     res.set_header("Retry-After", std::to_string(retryAfter));
                     return sendJson(res, 429,
                                     {{"error", "Demasiados intentos de emparejamiento: espere un minuto y vuelva a probar"},
                                      {"code", "PAIRING_RATE_LIMITED"},
                                      {"retryAfter", retryAfter}});
                   }
                   case DeviceRegistry::PairError::BadCode:
                     break;
                 }
                 return sendError(res, 403, "Código de emparejamiento incorrecto o caducado: pida uno nuevo en la caja",
                                  "PAIRING_CODE_INVALID");
               }
               const auto& paired = std::get<DeviceRegistry::Paired>(result);
               sendJson(res, 200, {{"token", paired.token}, {"device", toJson(paired.device)}});
             });

  router.add("GET", "/api/devices",
             [registry](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
               if (refuseUnlessCounter(req, res)) return;
               json list = json::array();
               for (const auto& device : registry->list()) list.push_back(toJson(device));
               sendJson(res, 200, list);
             });

  router.add("DELETE", "/api/devices/([^/]+)",
             [registry](const httplib::Request& req, httplib::Response& res, const std::smatch& match) {
               if (refuseUnlessCounter(req, res)) return;
               if (!registry->revoke(match[1].str())) return sendError(res, 404, "No hay ningún dispositivo con ese id");
               sendOk(res);
             });
}

}  // namespace tpv::server
