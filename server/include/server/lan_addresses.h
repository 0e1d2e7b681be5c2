// The names a tablet on the local network may use for this machine.
#pragma once

#include <string>
#include <vector>

namespace tpv::server {

// Non-loopback IPv4 and IPv6 (not link-local) addresses of the machine's
// interfaces, as written in a Host header ("192.168.1.20", "[fd00::5]"),
// followed by the host name and the host name with ".local".
std::vector<std::string> lanHostNames();

// Just the IPv4 addresses, for the start-up message.
std::vector<std::string> lanIpv4Addresses();

}  // namespace tpv::server
