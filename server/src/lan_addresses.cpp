#include "server/lan_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

#include "common/access_policy.h"

namespace tpv::server {

namespace {

std::vector<std::string> interfaceAddresses(bool withIpv6) {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (withIpv6 && a->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) continue;  // needs a zone in URLs
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    } else {
      continue;
    }
    const std::string address = text;
    if (address.empty() || common::isLoopbackHost(address)) continue;
    const std::string name = common::hostForUrl(address);
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace

std::vector<std::string> lanHostNames() {
  auto names = interfaceAddresses(true);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    const std::string name = common::toLower(host);
    names.push_back(name);
    if (name.find('.') == std::string::npos) names.push_back(name + ".local");
  }
  return names;
}

std::vector<std::string> lanIpv4Addresses() {
  return interfaceAddresses(false);
}

}  // namespace tpv::server
