// The one thing the HTTP layer needs from the host to run commands: a
// function taking the command, its arguments and the caller's tokens
// (headers X-TPV-Session, X-TPV-Authorization). Taking it as a function
// keeps the transport testable with a fake and free of any knowledge of the store.
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/dispatcher.h"

namespace tpv::server {

using CommandFn = std::function<host::CommandResult(std::string_view command, const nlohmann::json& args,
                                                    const host::CallerTokens& tokens)>;

}  // namespace tpv::server
