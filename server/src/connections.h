// The accepted connections of a listening port, found through the process's
// descriptors. httplib keeps them to itself; tpv-server needs them to end
// idle keep-alive connections at shutdown and to drop a connection whose
// body it refused half-way.
#pragma once

#include <string>
#include <vector>

namespace tpv::server {

// Descriptors of connected TCP sockets whose local port is `port` (the
// connections accepted on it, not the listening socket, not our own
// outgoing connections).
std::vector<int> acceptedSockets(int port);

// Shuts both directions of every accepted connection of `port`: a thread
// waiting for the next request on it wakes and closes it.
void shutdownAcceptedSockets(int port);

// Shuts both directions of the one connection from remoteAddr:remotePort
// accepted on localPort.
void shutdownConnection(int localPort, const std::string& remoteAddr, int remotePort);

}  // namespace tpv::server
