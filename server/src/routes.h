// The table of every /api route of tpv-server. New endpoints (printing, ...)
// are added in routes.cpp and nowhere else.
#pragma once

#include <optional>

#include "server/api_router.h"
#include "server/command_fn.h"
#include "server/printer_routes.h"

namespace tpv::server {

void registerApiRoutes(ApiRouter& router, const CommandFn& invoke,
                       const std::optional<PrinterToolSettings>& printerTool = std::nullopt);

}  // namespace tpv::server
