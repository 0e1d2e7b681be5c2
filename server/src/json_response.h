// Every answer of tpv-server carries a JSON body, errors included, so that
// clients can always parse what they get back; every error body is
// {"error": Spanish text, "code": STABLE_CODE, ...details}.
#pragma once

#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tpv::server {

void sendJson(httplib::Response& res, int status, const nlohmann::json& body);

// body must already be JSON text.
void sendJsonText(httplib::Response& res, int status, std::string body);

// {"error": message, "code": code}. Without a code, the status's own
// (codeForStatus), so every refusal carries a stable code.
void sendError(httplib::Response& res, int status, std::string_view message, std::string_view code = {});

// BAD_REQUEST, NOT_FOUND, METHOD_NOT_ALLOWED, PAYLOAD_TOO_LARGE, INTERNAL, ...
std::string codeForStatus(int status);

// {"ok": true}
void sendOk(httplib::Response& res);

}  // namespace tpv::server
