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

std::string codeForStatus(int status) {
  switch (status) {
    case 400: return "BAD_REQUEST";
    case 401: return "UNAUTHORIZED";
    case 403: return "FORBIDDEN";
    case 404: return "NOT_FOUND";
    case 405: return "METHOD_NOT_ALLOWED";
    case 409: return "CONFLICT";
    case 413: return "PAYLOAD_TOO_LARGE";
    case 414: return "URI_TOO_LONG";
    case 415: return "UNSUPPORTED_MEDIA_TYPE";
    case 416: return "RANGE_NOT_SATISFIABLE";
    case 421: return "MISDIRECTED_REQUEST";
    case 428: return "PRECONDITION_REQUIRED";
    case 429: return "TOO_MANY_REQUESTS";
    case 502: return "BAD_GATEWAY";
    case 503: return "UNAVAILABLE";
    case 504: return "TIMEOUT";
    default: return status >= 500 ? "INTERNAL" : "BAD_REQUEST";
  }
}

void sendError(httplib::Response& res, int status, std::string_view message, std::string_view code) {
  sendJson(res, status,
           nlohmann::json{{"error", std::string(message)},
                          {"code", code.empty() ? codeForStatus(status) : std::string(code)}});
}

void sendOk(httplib::Response& res) { sendJson(res, 200, nlohmann::json{{"ok", true}}); }

}  // namespace tpv::server
