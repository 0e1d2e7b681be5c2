// Who is calling: the counter (this machine's own page) or a paired device,
// and the endpoints that pair, list and revoke devices.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "server/api_router.h"
#include "server/device_registry.h"

namespace tpv::server {

// A request from a loopback peer naming the server as 127.0.0.1, localhost
// or [::1]. Everything else (another machine, or a page opened at another
// loopback address) is a device's.
bool isCounterRequest(const httplib::Request& req);

// The device token of "Authorization: Bearer <token>", or for the event
// stream (which browsers open without headers) the "token" query value.
std::string deviceTokenOf(const httplib::Request& req);

// Paths a device may reach without a token: the pairing exchange and the
// server's self-description.
bool isPublicApiPath(const std::string& path);

// GET /api/server-info (public), POST /api/devices/pairing-code (counter),
// POST /api/devices/pair (public), GET /api/devices (counter),
// DELETE /api/devices/{id} (counter).
void registerDeviceRoutes(ApiRouter& router, std::shared_ptr<DeviceRegistry> registry, bool secure);

}  // namespace tpv::server
