#include "server/server_options.h"

#include <gtest/gtest.h>

#include <filesystem>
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
           {"--data-dir="}, {"--static"}, {"--lan", "--host", "0.0.0.0"}, {"--lan=yes"},
           {"--tls-cert", "c.pem"}, {"--tls-key", "k.pem"}, {"--aeat-bridge"}}) {
    const auto parsed = parse(args);
    EXPECT_FALSE(parsed.options) << args[0];
    EXPECT_FALSE(parsed.error.empty());
  }
}

TEST(ServerOptions, LanTlsAndBridge) {
  const auto defaults = parse({});
  EXPECT_FALSE(defaults.options->lan);
  EXPECT_EQ(defaults.options->aeatBridge, "127.0.0.1:3001");
  EXPECT_FALSE(defaults.options->tlsCert);

  const auto parsed = parse({"--lan", "--tls-cert", "c.pem", "--tls-key=k.pem", "--aeat-bridge", "127.0.0.1:4001"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_TRUE(parsed.options->lan);
  EXPECT_EQ(parsed.options->host, "0.0.0.0");
  EXPECT_EQ(*parsed.options->tlsCert, "c.pem");
  EXPECT_EQ(*parsed.options->tlsKey, "k.pem");
  EXPECT_EQ(parsed.options->aeatBridge, "127.0.0.1:4001");
}

}  // namespace
}  // namespace tpv::server

namespace tpv::server {
namespace {

TEST(ServerOptions, PrinterDestinationsComeFromTheCommandLine) {
  const auto defaults = parse({});
  EXPECT_TRUE(defaults.options->printerDestinations.toolArguments().empty());

  const std::string folder = std::filesystem::canonical(std::filesystem::temp_directory_path()).string();
  const auto parsed = parse({"--printer-file-dir", folder.c_str(), "--printer-port", "41234", "--printer-port=41235"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->printerDestinations.toolArguments(),
            (std::vector<std::string>{"--printer-file-dir", folder, "--printer-port", "41234", "--printer-port", "41235"}));

  for (const auto& args : std::vector<std::vector<const char*>>{{"--printer-port", "abc"},
                                                                {"--printer-port", "0"},
                                                                {"--printer-port"},
                                                                {"--printer-file-dir", "/no/such/folder"}}) {
    const auto refused = parse(args);
    EXPECT_FALSE(refused.options) << args[0];
    EXPECT_NE(refused.error.find(args.back()), std::string::npos) << refused.error;
  }
}

}  // namespace
}  // namespace tpv::server
