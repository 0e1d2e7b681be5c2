#include "json_response.h"

#include <string>

namespace tpv::server {

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  // Text read back from the store may hold invalid UTF-8 written by another
  // program; replace it rather than fail the whole answer.
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void sendJsonText(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.set_content(std::move(body), "application/json");
}

void sendError(httplib::Response& res, int status, std::string_view message) {
  sendJson(res, status, nlohmann::json{{"error", std::string(message)}});
}

void sendOk(httplib::Response& res) { sendJson(res, 200, nlohmann::json{{"ok", true}}); }

}  // namespace tpv::server
