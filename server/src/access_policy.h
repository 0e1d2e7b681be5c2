// Who may talk to tpv-server. The server holds the whole store on a port that
// any page open in a local browser can reach, so it answers only requests
// addressed to it by name (against DNS rebinding), only cross-origin callers it
// knows (CORS), and only JSON writes (which a foreign page cannot send without
// a CORS preflight).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tpv::server {

class AccessPolicy {
 public:
  // boundHost as given to --host (brackets around an IPv6 literal optional);
  // port is the port actually bound; extraOrigins is the --allow-origin list.
  AccessPolicy(std::string_view boundHost, int port, const std::vector<std::string>& extraOrigins);

  // True for "127.0.0.1:<port>", "localhost:<port>", "[::1]:<port>" and the
  // bound host with the port (the port may be left out only when it is 80).
  bool hostAllowed(std::string_view hostHeader) const;

  // True for the server's own origins, the desktop page "tpv://app" and the
  // allow-list.
  bool originAllowed(std::string_view origin) const;

  const std::set<std::string>& allowedOrigins() const { return origins_; }

  // "application/json", optionally followed by parameters such as charset.
  static bool isJsonContentType(std::string_view contentType);

  // Methods that change the store and therefore must carry JSON.
  static bool isWriteMethod(std::string_view method);

 private:
  std::set<std::string> hosts_;
  std::set<std::string> origins_;
};

// 127.0.0.0/8, ::1 (also IPv4-mapped) and the name "localhost".
bool isLoopbackHost(std::string_view host);

// "::1" -> "[::1]"; other hosts unchanged. Used to build URLs and Host values.
std::string hostForUrl(std::string_view host);

// Lower case ASCII copy.
std::string toLower(std::string_view text);

}  // namespace tpv::server
