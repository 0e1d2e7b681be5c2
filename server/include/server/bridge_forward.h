// /api/aeat/... forwarded to the local aeat-bridge's /api/...: tablets reach
// the fiscal bridge through tpv-server's origin (with its device rule), while
// the bridge keeps listening on loopback with its own access rules.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "server/api_router.h"

namespace tpv::server {

struct BridgeSettings {
  std::string host = "127.0.0.1";
  int port = 3001;
  // An AEAT query may take the bridge up to 30 s.
  std::chrono::seconds readTimeout{40};
};

// Parses "HOST:PORT" (or "[v6]:PORT"); nullopt when malformed.
std::optional<BridgeSettings> parseBridgeAddress(const std::string& text);

void registerBridgeRoutes(ApiRouter& router, const BridgeSettings& settings);

}  // namespace tpv::server
