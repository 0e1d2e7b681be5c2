#include "server/bridge_forward.h"

#include <charconv>

#include "common/access_policy.h"
#include "json_response.h"

namespace tpv::server {

namespace {

constexpr std::string_view kPrefix = "/api/aeat/";

// Why the bridge gave no answer, in the words the settings' connection test shows.
std::string bridgeFailureReason(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection: return "no está en marcha o rechaza la conexión";
    case httplib::Error::ConnectionTimeout: return "no contesta a la conexión";
    case httplib::Error::Read: return "no respondió a tiempo";
    case httplib::Error::Write: return "se cortó la conexión al enviar";
    default: return "error de conexión: " + httplib::to_string(error);
  }
}

void forward(const BridgeSettings& configured, const httplib::Request& req, httplib::Response& res) {
  BridgeSettings settings = configured;
  if (configured.storeChoice) {
    if (auto chosen = configured.storeChoice()) {
      settings.host = chosen->host;
      settings.port = chosen->port;
    }
  }
  // The raw target keeps the query string and the path's own encoding.
  std::string target = req.target.empty() ? req.path : req.target;
  if (target.rfind(kPrefix, 0) != 0) return sendError(res, 404, "Ruta no encontrada: " + req.path);
  target = "/api/" + target.substr(kPrefix.size());

  httplib::Client bridge(settings.host, settings.port);
  bridge.set_connection_timeout(3);
  bridge.set_read_timeout(settings.readTimeout);
  bridge.set_write_timeout(10);
  bridge.set_keep_alive(false);
  // The bridge answers only its own loopback name and known origins; it sees
  // this server as a local caller without an Origin (the page's origin was
  // checked here already).
  httplib::Headers headers = {{"Host", common::hostForUrl(settings.host) + ":" + std::to_string(settings.port)}};
  if (req.has_header("Accept")) headers.emplace("Accept", req.get_header_value("Accept"));

  if (req.method != "GET" && req.method != "HEAD" && req.method != "POST")
    return sendError(res, 405, "Método " + req.method + " no permitido en " + req.path);
  const std::string contentType = req.get_header_value("Content-Type");
  httplib::Result answer = req.method == "POST"
                               ? bridge.Post(target.c_str(), headers, req.body, contentType.c_str())
                               : bridge.Get(target.c_str(), headers);
  if (!answer) {
    // The bridge's own envelope, which the fiscal client reads (error.message,
    // error.code), with the code also beside it as in every other refusal.
    const std::string message = "No se puede contactar con el puente fiscal en " + common::hostForUrl(settings.host) +
                                ":" + std::to_string(settings.port) + " (" + bridgeFailureReason(answer.error()) + ")";
    sendJson(res, 502,
             {{"success", false},
              {"code", "BRIDGE_UNREACHABLE"},
              {"error", {{"message", message}, {"code", "BRIDGE_UNREACHABLE"}}}});
    return;
  }
  res.status = answer->status;
  const std::string answerType = answer->get_header_value("Content-Type");
  res.set_content(answer->body, answerType.empty() ? "application/json" : answerType.c_str());
}

}  // namespace

std::optional<BridgeSettings> parseBridgeAddress(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  }
  int port = 0;
  const char* begin = text.data() + colon + 1;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(begin, end, port);
  if (ec != std::errc() || ptr != end || port < 1 || port > 65535) return std::nullopt;
  BridgeSettings settings;
  settings.host = host;
  settings.port = port;
  return settings;
}

std::optional<BridgeSettings> parseBridgeUrl(const std::string& text) {
  std::string address = text;
  constexpr std::string_view kHttp = "http://";
  if (address.rfind(kHttp, 0) == 0) address = address.substr(kHttp.size());
  else if (address.find("://") != std::string::npos) return std::nullopt;
  while (!address.empty() && address.back() == '/') address.pop_back();
  if (address.empty() || address.find('/') != std::string::npos) return std::nullopt;
  return parseBridgeAddress(address);
}

void registerBridgeRoutes(ApiRouter& router, const BridgeSettings& settings) {
  auto handler = [settings](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    forward(settings, req, res);
  };
  router.add("GET", R"(/api/aeat/.+)", handler);
  router.add("POST", R"(/api/aeat/.+)", handler);
}

}  // namespace tpv::server
