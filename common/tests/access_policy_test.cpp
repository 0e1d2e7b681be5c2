/*
 * Pins down which requests a local HTTP server accepts: the Host values it answers to, the Origin
 * values it lets in, the content types a write may carry and the status each refusal gets. A
 * policy is built from a bound address, a port and a list of extra origins, then queried with
 * plain strings, so no socket is opened. The table-driven tests stream the failing input, so a
 * broken row names itself. The JSON, write and loopback checks need no policy object.
 */
#include "common/access_policy.h"

#include <gtest/gtest.h>

namespace tpv::common {
namespace {

TEST(AccessPolicy, HostHeaderMustNameAnAddressTheServerServes) {
  const AccessPolicy policy("127.0.0.1", 3000, {});
  const struct {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:3000", true},
      {"localhost:3000", true},
      {"LOCALHOST:3000", true},
      {"[::1]:3000", true},
      {"127.0.0.1:3001", false},        // another port
      {"127.0.0.1", false},             // default port 80 is not ours
      {"evil.example:3000", false},     // DNS rebinding
      {"localhost.evil.example:3000", false},
      {"0.0.0.0:3000", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(policy.hostAllowed(c.host), c.allowed) << c.host;
}

TEST(AccessPolicy, BoundHostIsServedAndIsAnOwnOrigin) {
  const AccessPolicy lan("192.168.1.20", 8080, {});
  EXPECT_TRUE(lan.hostAllowed("192.168.1.20:8080"));
  EXPECT_TRUE(lan.originAllowed("http://192.168.1.20:8080"));
  EXPECT_FALSE(lan.hostAllowed("192.168.1.21:8080"));

  // An IPv6 address is bound bare but written in brackets in a Host header, so the comparison has
  // to bridge the two spellings.
  const AccessPolicy v6("::1", 3000, {});
  EXPECT_TRUE(v6.hostAllowed("[::1]:3000"));

  // Clients leave the port out of Host when it is 80, so the bare name and the explicit ":80" must
  // both match.
  const AccessPolicy atPort80("127.0.0.1", 80, {});
  EXPECT_TRUE(atPort80.hostAllowed("localhost"));
  EXPECT_TRUE(atPort80.hostAllowed("127.0.0.1:80"));

  // A wildcard bind is not a page origin anyone loads.
  const AccessPolicy wildcard("0.0.0.0", 3000, {});
  EXPECT_TRUE(wildcard.hostAllowed("0.0.0.0:3000"));
  EXPECT_FALSE(wildcard.originAllowed("http://0.0.0.0:3000"));
}

TEST(AccessPolicy, OriginsAreOwnDesktopAndAllowListOnly) {
  // A browser sends scheme and host in lower case with no trailing slash, so these two entries
  // match only if the policy normalises them.
  const AccessPolicy policy("127.0.0.1", 3000, {"https://caja.example/", "HTTP://Tablet.Local:5173"});
  const struct {
    const char* origin;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:3000", true},
      {"http://localhost:3000", true},
      {"http://[::1]:3000", true},
      {"tpv://app", true},
      {"https://caja.example", true},        // allow-list, trailing slash dropped
      {"http://tablet.local:5173", true},    // allow-list, case-insensitive
      {"http://localhost:3001", false},
      {"https://localhost:3000", false},
      {"http://evil.example", false},
      {"null", false},                       // sandboxed frames and file:// pages
      {"tpv://app.evil", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(policy.originAllowed(c.origin), c.allowed) << c.origin;
}

TEST(AccessPolicy, OnlyJsonContentTypesCountAsJson) {
  EXPECT_TRUE(AccessPolicy::isJsonContentType("application/json"));
  EXPECT_TRUE(AccessPolicy::isJsonContentType("Application/JSON; charset=utf-8"));
  EXPECT_FALSE(AccessPolicy::isJsonContentType("text/plain"));
  EXPECT_FALSE(AccessPolicy::isJsonContentType("application/x-www-form-urlencoded"));
  EXPECT_FALSE(AccessPolicy::isJsonContentType("multipart/form-data; boundary=x"));
  // A plain prefix match on "application/json" would let this one through; the media type has to
  // be compared whole, up to any semicolon.
  EXPECT_FALSE(AccessPolicy::isJsonContentType("application/json-patch+json"));
  EXPECT_FALSE(AccessPolicy::isJsonContentType(""));
}

TEST(AccessPolicy, EachRefusalHasOneStatus) {
  const AccessPolicy policy("127.0.0.1", 3000, {"https://caja.example"});
  using Host = std::optional<std::string_view>;
  const struct {
    // An absent header differs from an empty one: a request without Origin passes, while one
    // without Host gets 421.
    Host host;
    Host origin;
    int status;  // 0: let through
    const char* text;
  } cases[] = {
      {"127.0.0.1:3000", std::nullopt, 0, ""},
      {"localhost:3000", "https://caja.example", 0, ""},
      {std::nullopt, std::nullopt, 421, "Este servidor no atiende el nombre de host ''"},
      {"evil.example:3000", std::nullopt, 421, "Este servidor no atiende el nombre de host 'evil.example:3000'"},
      {"evil.example:3000", "http://evil.example", 421, ""},  // the Host is looked at first
      {"127.0.0.1:3000", "http://evil.example", 403, "Origen no permitido: http://evil.example"},
  };
  for (const auto& c : cases) {
    const auto refused = policy.refusal(c.host, c.origin);
    SCOPED_TRACE(std::string(c.host.value_or("(none)")) + " " + std::string(c.origin.value_or("(none)")));
    if (c.status == 0) {
      EXPECT_FALSE(refused);
      continue;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, c.status);
    if (*c.text) {
      EXPECT_EQ(refused->message, c.text);
    }
  }

  // A page on another site can post text/plain without a CORS preflight, so the writing methods
  // get 415 unless the body is declared as JSON.
  EXPECT_FALSE(AccessPolicy::writeRefusal("GET", "text/plain"));
  EXPECT_FALSE(AccessPolicy::writeRefusal("POST", "application/json; charset=utf-8"));
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
    const auto refused = AccessPolicy::writeRefusal(method, "text/plain");
    ASSERT_TRUE(refused) << method;
    EXPECT_EQ(refused->status, 415);
    EXPECT_NE(refused->message.find("application/json"), std::string::npos);
  }
}

TEST(AccessPolicy, LoopbackDetection) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "::1", "[::1]", "::ffff:127.0.0.1"})
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  for (const char* host : {"0.0.0.0", "::", "192.168.1.20", "10.0.0.1", "example.com", "128.0.0.1"})
    EXPECT_FALSE(isLoopbackHost(host)) << host;
}

}  // namespace
}  // namespace tpv::common
