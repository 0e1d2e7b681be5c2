// The table of every /api route of tpv-server. New endpoints (printing, ...)
// are added in routes.cpp and nowhere else.
#pragma once

#include <memory>
#include <optional>

#include "server/api_router.h"
#include "server/command_fn.h"
#include "server/printer_routes.h"

namespace tpv::server {

// `staff` decides the printer routes' order rules (first ticket, first drawer opening).
void registerApiRoutes(ApiRouter& router, const CommandFn& invoke,
                       const std::optional<PrinterToolSettings>& printerTool = std::nullopt,
                       std::shared_ptr<host::StaffAccess> staff = nullptr);

}  // namespace tpv::server
