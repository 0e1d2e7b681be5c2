#include "connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace tpv::server {

namespace {

struct Endpoint {
  std::string address;
  int port = 0;
};

std::optional<Endpoint> endpointOf(const sockaddr_storage& sa) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return Endpoint{text, ntohs(in.sin_port)};
  }
  if (sa.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    return Endpoint{text, ntohs(in6.sin6_port)};
  }
  return std::nullopt;
}

// Local and remote ends of a connected TCP socket; nullopt for anything else.
std::optional<std::pair<Endpoint, Endpoint>> endsOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  sockaddr_storage local{}, remote{};
  socklen_t localLen = sizeof local, remoteLen = sizeof remote;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) return std::nullopt;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLen) != 0) return std::nullopt;
  auto l = endpointOf(local);
  auto r = endpointOf(remote);
  if (!l || !r) return std::nullopt;
  return std::make_pair(*l, *r);
}

template <class Fn>
void forEachConnection(int port, Fn&& fn) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    const auto ends = endsOf(fd);
    if (ends && ends->first.port == port) fn(fd, ends->second);
  }
}

// "::ffff:127.0.0.1" and "127.0.0.1" name the same peer.
std::string plainAddress(std::string address) {
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos) address.erase(0, 7);
  return address;
}

}  // namespace

std::vector<int> acceptedSockets(int port) {
  std::vector<int> fds;
  if (port <= 0) return fds;
  forEachConnection(port, [&](int fd, const Endpoint&) { fds.push_back(fd); });
  return fds;
}

void shutdownAcceptedSockets(int port) {
  for (const int fd : acceptedSockets(port)) shutdown(fd, SHUT_RDWR);
}

void shutdownConnection(int localPort, const std::string& remoteAddr, int remotePort) {
  if (localPort <= 0) return;
  forEachConnection(localPort, [&](int fd, const Endpoint& remote) {
    if (remote.port == remotePort && plainAddress(remote.address) == plainAddress(remoteAddr)) shutdown(fd, SHUT_RDWR);
  });
}

}  // namespace tpv::server
