// Every answer of tpv-server carries a JSON body, errors included, so that
// clients can always parse what they get back.
#pragma once

#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tpv::server {

void sendJson(httplib::Response& res, int status, const nlohmann::json& body);

// body must already be JSON text.
void sendJsonText(httplib::Response& res, int status, std::string body);

// {"error": message}
void sendError(httplib::Response& res, int status, std::string_view message);

// {"ok": true}
void sendOk(httplib::Response& res);

}  // namespace tpv::server
