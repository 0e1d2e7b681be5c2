// Who may talk to a service on a loopback port (tpv-server, aeat-bridge).
// Any page open in a local browser can reach such a port, so a service
// answers only requests addressed to it by name (against DNS rebinding), only
// cross-origin callers it knows (CORS), and only JSON writes (which a foreign
// page cannot send without a CORS preflight). Each refusal has one status
// code and one text, whichever service gives it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tpv::common {

// Why a request is turned away before it is routed: the HTTP status and the
// Spanish text for the caller.
struct Refusal {
  int status;
  std::string message;
};

class AccessPolicy {
 public:
  // boundHost as given to --host (brackets around an IPv6 literal optional);
  // port is the port actually bound; extraOrigins is the --allow-origin list.
  AccessPolicy(std::string_view boundHost, int port, const std::vector<std::string>& extraOrigins);

  // LAN mode: also the machine's own addresses and names (`lanNames`, as
  // they appear in a Host header, e.g. "192.168.1.20" or "caja.local") and
  // any 127.x.x.x literal; `scheme` is "https" when serving TLS.
  struct Network {
    bool lan = false;
    std::vector<std::string> lanNames;
    std::string scheme = "http";
  };
  AccessPolicy(std::string_view boundHost, int port, const std::vector<std::string>& extraOrigins, Network network);

  // True for "127.0.0.1:<port>", "localhost:<port>", "[::1]:<port>" and the
  // bound host with the port (the port may be left out only when it is 80).
  bool hostAllowed(std::string_view hostHeader) const;

  // True for the server's own origins, the desktop page "tpv://app" and the
  // allow-list.
  bool originAllowed(std::string_view origin) const;

  const std::set<std::string>& allowedOrigins() const { return origins_; }

  // The checks before routing, in this order: a missing or foreign Host
  // (421), then a foreign Origin (403). `origin` is absent when the request
  // carries none (same-origin or not from a browser).
  std::optional<Refusal> refusal(std::optional<std::string_view> host, std::optional<std::string_view> origin) const;

  // refusal() for an HTTP request (httplib's Request and Response, or any
  // with the same has_header/get_header_value/set_header). When the request
  // is let through with an Origin, the CORS answer headers are set.
  template <class Request, class Response>
  std::optional<Refusal> admit(const Request& req, Response& res) const {
    const auto header = [&req](const char* name) -> std::optional<std::string> {
      if (!req.has_header(name)) return std::nullopt;
      return req.get_header_value(name);
    };
    const auto origin = header("Origin");
    auto refused = refusal(header("Host"), origin);
    if (!refused && origin) {
      res.set_header("Access-Control-Allow-Origin", *origin);
      res.set_header("Vary", "Origin");
    }
    return refused;
  }

  // A write (see isWriteMethod) whose body is not declared JSON (415).
  static std::optional<Refusal> writeRefusal(std::string_view method, std::string_view contentType);

  // The counter's own page names the server as 127.0.0.1, localhost or
  // [::1]; any other (allowed) Host is a device's.
  static bool isCounterHost(std::string_view hostHeader);

  // "application/json", optionally followed by parameters such as charset.
  static bool isJsonContentType(std::string_view contentType);

  // Methods that change the store and therefore must carry JSON.
  static bool isWriteMethod(std::string_view method);

 private:
  std::set<std::string> hosts_;
  std::set<std::string> origins_;
  bool anyLoopbackAddress_ = false;
  std::string scheme_ = "http";
  std::string portText_;
};

// 127.0.0.0/8, ::1 (also IPv4-mapped) and the name "localhost".
bool isLoopbackHost(std::string_view host);

// "::1" -> "[::1]"; other hosts unchanged. Used to build URLs and Host values.
std::string hostForUrl(std::string_view host);

// Splits "name:port" / "[v6]:port" into the name (brackets kept) and the
// port text (empty when absent).
std::pair<std::string, std::string> splitHostPort(std::string_view hostHeader);

// Lower case ASCII copy.
std::string toLower(std::string_view text);

}  // namespace tpv::common
