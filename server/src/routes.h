// The table of every /api route of tpv-server. New endpoints (printing, ...)
// are added in routes.cpp and nowhere else.
#pragma once

#include "api_router.h"
#include "command_fn.h"

namespace tpv::server {

void registerApiRoutes(ApiRouter& router, const CommandFn& invoke);

}  // namespace tpv::server
