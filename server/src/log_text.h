// Text from the network that goes into tpv-server's log.
#pragma once

#include <string>
#include <string_view>

namespace tpv::server {

// Control characters (and the backslash that introduces an escape) written
// as \n, \r, \t, \\ or \xHH, so a request cannot forge or hide log lines.
std::string escapeForLog(std::string_view text);

}  // namespace tpv::server
