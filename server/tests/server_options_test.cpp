#include "server_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace tpv::server {
namespace {

ParsedOptions parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tpv-server");
  return parseServerOptions(static_cast<int>(args.size()), args.data());
}

TEST(ServerOptions, DefaultsServeLoopbackPort3000) {
  const auto parsed = parse({});
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->host, "127.0.0.1");
  EXPECT_EQ(parsed.options->port, 3000);
  EXPECT_FALSE(parsed.options->dataDir);
  EXPECT_FALSE(parsed.options->staticDir);
  EXPECT_TRUE(parsed.options->allowedOrigins.empty());
  EXPECT_FALSE(parsed.options->help);
}

TEST(ServerOptions, ReadsEveryOptionInBothSpellings) {
  const auto parsed = parse({"--host", "::1", "--port=8080", "--data-dir", "/tmp/d", "--static=/srv/dist",
                             "--allow-origin", "https://a.example", "--allow-origin=https://b.example"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->host, "::1");
  EXPECT_EQ(parsed.options->port, 8080);
  EXPECT_EQ(*parsed.options->dataDir, "/tmp/d");
  EXPECT_EQ(*parsed.options->staticDir, "/srv/dist");
  EXPECT_EQ(parsed.options->allowedOrigins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_TRUE(parse({"--help"}).options->help);
}

TEST(ServerOptions, RejectsBadInput) {
  for (const auto& args : std::vector<std::vector<const char*>>{
           {"--port", "70000"}, {"--port", "-1"}, {"--port", "30x"}, {"--port"}, {"--bogus"},
           {"--data-dir="}, {"--static"}}) {
    const auto parsed = parse(args);
    EXPECT_FALSE(parsed.options) << args[0];
    EXPECT_FALSE(parsed.error.empty());
  }
}

}  // namespace
}  // namespace tpv::server
