// Guessing pairing codes over HTTP: wrong codes are counted per source
// address, so a stranger on the network shuts only itself out, and a burst
// from many addresses is answered 429 without voiding the code. Each device
// is played from its own loopback address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "test_support.h"

namespace tpv::server::test {
namespace {

using nlohmann::json;

class PairingLimitsTest : public ::testing::Test {
 protected:
  PairingLimitsTest() {
    ServerConfig config;
    config.devices = devices_;
    server_ = std::make_unique<RunningServer>(std::move(config), fake_.fn());
  }

  // A client whose connections come from `address`.
  std::unique_ptr<httplib::Client> from(const std::string& address) const {
    auto cli = server_->client();
    cli->set_interface(address);
    return cli;
  }

  std::string newCode() {
    auto res = server_->client()->Post("/api/devices/pairing-code", "", "application/json");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "");
    return bodyJson(res)["code"].get<std::string>();
  }

  static httplib::Result pair(httplib::Client& cli, const std::string& code, const std::string& name) {
    return cli.Post("/api/devices/pair", json{{"code", code}, {"name", name}}.dump(), "application/json");
  }

  // The registry's clock, moved by the tests (read from the server's threads).
  std::atomic<std::int64_t> nowMs_{1765800000000};
  std::shared_ptr<DeviceRegistry> devices_ = std::make_shared<DeviceRegistry>(std::filesystem::path(), [this] {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(nowMs_.load()));
  });
  FakeDispatcher fake_;
  std::unique_ptr<RunningServer> server_;
};

TEST_F(PairingLimitsTest, AStrangerSendingThirtyWrongCodesDoesNotKeepTheTabletOut) {
  const std::string code = newCode();
  const std::string wrong = code == "000000" ? "000001" : "000000";
  auto stranger = from("127.0.0.3");
  for (int i = 0; i < 30; ++i) {
    auto res = pair(*stranger, wrong, "Intruso");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 403) << i;
    EXPECT_EQ(bodyJson(res)["code"], i < 5 ? "PAIRING_CODE_INVALID" : "PAIRING_ATTEMPTS_EXHAUSTED") << i;
  }
  // Nor does the stranger get in with the right code now.
  auto res = pair(*stranger, code, "Intruso");
  ASSERT_TRUE(res);
  EXPECT_EQ(bodyJson(res)["code"], "PAIRING_ATTEMPTS_EXHAUSTED");

  auto tablet = from("127.0.0.2");
  res = pair(*tablet, code, "Terraza");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(bodyJson(res)["device"]["name"], "Terraza");
  EXPECT_EQ(devices_->list().size(), 1u);
}

TEST_F(PairingLimitsTest, ABurstFromManyAddressesIsAnswered429AndTheCodeStaysGood) {
  const std::string code = newCode();
  const std::string wrong = code == "000000" ? "000001" : "000000";
  for (int i = 0; i < DeviceRegistry::kWrongCodesPerMinute; ++i) {
    auto guesser = from("127.0.1." + std::to_string(i / DeviceRegistry::kCodeAttemptsPerAddress + 1));
    auto res = pair(*guesser, wrong, "Intruso");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 403) << i;
  }
  auto tablet = from("127.0.0.2");
  auto res = pair(*tablet, code, "Terraza");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 429);
  const json body = bodyJson(res);
  EXPECT_EQ(body["code"], "PAIRING_RATE_LIMITED");
  EXPECT_GE(body["retryAfter"].get<int>(), 1);
  EXPECT_LE(body["retryAfter"].get<int>(), 60);
  EXPECT_EQ(res->get_header_value("Retry-After"), std::to_string(body["retryAfter"].get<int>()));
  EXPECT_TRUE(devices_->list().empty());

  // A minute later the same code pairs the tablet.
  nowMs_ += 61 * 1000;
  res = pair(*tablet, code, "Terraza");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(devices_->list().size(), 1u);
}

}  // namespace
}  // namespace tpv::server::test
