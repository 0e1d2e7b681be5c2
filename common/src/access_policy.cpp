/*
 * Decides from a request's Host, Origin, method and content type whether a local service should
 * answer it. The constructor expands the server's names into two sets of lower-case strings, hosts
 * and origins, and nothing changes them afterwards. Each check brings the incoming header to the
 * same form before looking it up, so both sides must keep using the same normalization. In LAN
 * mode a lookup that misses gets a second chance as a 127.x.x.x literal. The write check needs no
 * policy object and is separate from refusal.
 */
#include "common/access_policy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tpv::common {

namespace {

std::string stripBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

std::string normalizeOrigin(std::string_view origin) {
  std::string out = toLower(origin);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// The casts matter: isspace is undefined for a negative char, which a non-ASCII header byte can
// be.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string toLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Brackets are stripped first so "::1" and "[::1]" give the same result. A colon is taken as the
// sign of IPv6, so pass a host without its port: "caja:80" would become "[caja:80]".
std::string hostForUrl(std::string_view host) {
  std::string bare = stripBrackets(host);
  if (bare.find(':') != std::string::npos) return "[" + bare + "]";
  return bare;
}

bool isLoopbackHost(std::string_view host) {
  const std::string bare = toLower(stripBrackets(host));
  if (bare == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, bare.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

AccessPolicy::AccessPolicy(std::string_view boundHost, int port, const std::vector<std::string>& extraOrigins)
    : AccessPolicy(boundHost, port, extraOrigins, Network{}) {}

AccessPolicy::AccessPolicy(std::string_view boundHost, int port, const std::vector<std::string>& extraOrigins,
                           Network network)
    : anyLoopbackAddress_(network.lan), scheme_(network.scheme), portText_(std::to_string(port)) {
  std::vector<std::string> names = {"127.0.0.1", "localhost", "[::1]"};
  // Stores names as a Host header spells them, lower case with IPv6 in brackets, and skips
  // duplicates and empty names.
  auto addName = [&](std::string_view name) {
    const std::string lower = toLower(hostForUrl(name));
    if (!lower.empty() && std::find(names.begin(), names.end(), lower) == names.end()) names.push_back(lower);
  };
  addName(boundHost);
  for (const auto& name : network.lanNames) addName(name);

  const int defaultPort = scheme_ == "https" ? 443 : 80;
  // With https on 443, "caja.local" yields the hosts "caja.local:443" and "caja.local"; on 8443
  // only the form with the port. Wildcard bind addresses get a host entry but no origin entry.
  for (const auto& name : names) {
    hosts_.insert(name + ":" + portText_);
    if (port == defaultPort) hosts_.insert(name);  // browsers leave the default port out
    // The pages this server hands out are its own origins, so they may call it.
    if (name != "0.0.0.0" && name != "[::]") {
      origins_.insert(scheme_ + "://" + name + ":" + portText_);
      if (port == defaultPort) origins_.insert(scheme_ + "://" + name);
    }
  }
  origins_.insert("tpv://app");
  for (const auto& origin : extraOrigins) {
    const std::string normalized = normalizeOrigin(origin);
    if (!normalized.empty()) origins_.insert(normalized);
  }
}

// "[::1]:8080" gives "[::1]" and "8080"; an unclosed bracket returns the whole text with no port.
// Without brackets the last colon splits, so an IPv6 literal needs them.
std::pair<std::string, std::string> splitHostPort(std::string_view hostHeader) {
  const std::string text = toLower(trim(hostHeader));
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return {text, ""};
    const std::string rest = text.substr(close + 1);
    return {text.substr(0, close + 1), rest.size() > 1 && rest[0] == ':' ? rest.substr(1) : ""};
  }
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return {text, ""};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

bool AccessPolicy::isCounterHost(std::string_view hostHeader) {
  const auto name = splitHostPort(hostHeader).first;
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool AccessPolicy::hostAllowed(std::string_view hostHeader) const {
  if (hosts_.count(toLower(trim(hostHeader))) > 0) return true;
  if (!anyLoopbackAddress_) return false;
  // Any 127.x.x.x reaches a server listening on all interfaces (a second
  // terminal on this machine may use one to act as another device).
  const auto [name, port] = splitHostPort(hostHeader);
  in_addr v4{};
  return port == portText_ && inet_pton(AF_INET, name.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool AccessPolicy::originAllowed(std::string_view origin) const {
  // Browsers send serialized origins; a trailing slash or upper case would
  // only come from a hand-written client and is compared leniently.
  const std::string normalized = normalizeOrigin(trim(origin));
  if (origins_.count(normalized) > 0) return true;
  if (!anyLoopbackAddress_) return false;
  const std::string prefix = scheme_ + "://";
  return normalized.rfind(prefix, 0) == 0 && hostAllowed(normalized.substr(prefix.size())) &&
         normalized.find('/', prefix.size()) == std::string::npos;
}

std::optional<Refusal> AccessPolicy::refusal(std::optional<std::string_view> host,
                                             std::optional<std::string_view> origin) const {
  // A missing Host is refused like a foreign one, with an empty name in the text.
  if (!host || !hostAllowed(*host))
    return Refusal{421, "Este servidor no atiende el nombre de host '" + std::string(host.value_or("")) + "'"};
  if (origin && !originAllowed(*origin)) return Refusal{403, "Origen no permitido: " + std::string(*origin)};
  return std::nullopt;
}

std::optional<Refusal> AccessPolicy::writeRefusal(std::string_view method, std::string_view contentType) {
  // Only the method and type count, not the body, so a DELETE without a body must declare JSON
  // too.
  if (!isWriteMethod(method) || isJsonContentType(contentType)) return std::nullopt;
  return Refusal{415, "Las escrituras deben enviarse con Content-Type: application/json"};
}

bool AccessPolicy::isJsonContentType(std::string_view contentType) {
  // Without a semicolon find gives npos and substr keeps the whole text; "Application/JSON;
  // charset=utf-8" is cut to its type and matches.
  const auto semicolon = contentType.find(';');
  return toLower(trim(contentType.substr(0, semicolon))) == "application/json";
}

bool AccessPolicy::isWriteMethod(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH";
}

}  // namespace tpv::common
