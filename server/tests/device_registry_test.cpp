// Pairing codes, tokens kept as hashes, revocation and the device file.
#include "server/device_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "test_support.h"

namespace tpv::server::test {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

class DeviceRegistryTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return tmp_.path() / "data" / "devices.json"; }
  std::unique_ptr<DeviceRegistry> open() {
    return std::make_unique<DeviceRegistry>(file(), [this] { return now_; });
  }
  DeviceRegistry::Paired pairOrFail(DeviceRegistry& registry, const std::string& name) {
    const auto code = registry.newPairingCode();
    auto result = registry.pair(code.code, name);
    EXPECT_TRUE(std::holds_alternative<DeviceRegistry::Paired>(result));
    return std::get<DeviceRegistry::Paired>(result);
  }
  std::string fileText() const {
    std::ifstream in(file());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir tmp_;
  Time now_ = Time(std::chrono::milliseconds(1765800000000));
};

TEST_F(DeviceRegistryTest, CodesAreSixDigitsAndDiffer) {
  auto registry = open();
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto code = registry->newPairingCode();
    EXPECT_TRUE(std::regex_match(code.code, std::regex("[0-9]{6}"))) << code.code;
    EXPECT_EQ(code.expiresAt, 1765800000000 + 5 * 60 * 1000);
    seen.insert(code.code);
  }
  EXPECT_GT(seen.size(), 45u);
}

TEST_F(DeviceRegistryTest, ACodePairsOneDeviceWithinFiveMinutes) {
  auto registry = open();
  const struct {
    const char* label;
    std::chrono::milliseconds after;
    bool pairs;
  } cases[] = {
      {"at once", 0ms, true},
      {"just before expiry", 5min - 1ms, true},
      {"at expiry", 5min, false},
      {"long after", 1h, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Time start = now_;
    const auto code = registry->newPairingCode();
    now_ = start + c.after;
    auto result = registry->pair(code.code, "Tableta");
    EXPECT_EQ(std::holds_alternative<DeviceRegistry::Paired>(result), c.pairs);
    if (c.pairs) {
      // One code, one device.
      EXPECT_EQ(std::get<DeviceRegistry::PairError>(registry->pair(code.code, "Otra")),
                DeviceRegistry::PairError::BadCode);
    }
    now_ = start;
  }
}

TEST_F(DeviceRegistryTest, WrongCodesAndBadNamesAreRefusedAndAGuesserIsShutOut) {
  auto registry = open();
  auto code = registry->newPairingCode();
  const std::string wrong = code.code == "000000" ? "000001" : "000000";
  for (const char* name : {"", "   ", "a\nb", "\x1b[2J", "\xff\xfe"})
    EXPECT_EQ(std::get<DeviceRegistry::PairError>(registry->pair(code.code, name)), DeviceRegistry::PairError::BadName)
        << name;
  EXPECT_EQ(std::get<DeviceRegistry::PairError>(registry->pair(code.code, std::string(61, 'x'))),
            DeviceRegistry::PairError::BadName);
  // A bad name does not use the code up.
  for (int i = 0; i < DeviceRegistry::kCodeAttemptsPerAddress - 1; ++i)
    EXPECT_EQ(std::get<DeviceRegistry::PairError>(registry->pair(wrong, "Tableta", "127.0.0.2")),
              DeviceRegistry::PairError::BadCode);
  auto paired = registry->pair(" " + code.code + " ", "  Terraza 1  ", "127.0.0.2");
  ASSERT_TRUE(std::holds_alternative<DeviceRegistry::Paired>(paired));
  EXPECT_EQ(std::get<DeviceRegistry::Paired>(paired).device.name, "Terraza 1");

  // Five wrong codes shut that address out for the code's life, even with the right code.
  code = registry->newPairingCode();
  for (int i = 0; i < DeviceRegistry::kCodeAttemptsPerAddress; ++i)
    EXPECT_EQ(std::get<DeviceRegistry::PairError>(registry->pair(wrong, "Tableta", "127.0.0.3")),
              DeviceRegistry::PairError::BadCode);
  EXPECT_EQ(std::get<DeviceRegistry::PairError>(registry->pair(code.code, "Tableta", "127.0.0.3")),
            DeviceRegistry::PairError::AddressRefused);
  EXPECT_EQ(registry->list().size(), 1u);
  // A new code is a fresh start for that address.
  code = registry->newPairingCode();
  EXPECT_TRUE(std::holds_alternative<DeviceRegistry::Paired>(registry->pair(code.code, "Barra", "127.0.0.3")));
}

TEST_F(DeviceRegistryTest, AStrangerGuessingDoesNotKeepTheTabletFromPairing) {
  auto registry = open();
  const auto code = registry->newPairingCode();
  const std::string wrong = code.code == "000000" ? "000001" : "000000";
  for (int i = 0; i < 30; ++i) {
    const auto expected = i < DeviceRegistry::kCodeAttemptsPerAddress ? DeviceRegistry::PairError::BadCode
                                                                       : DeviceRegistry::PairError::AddressRefused;
    EXPECT_EQ(std::get<DeviceRegistry::PairError>(registry->pair(wrong, "Intruso", "127.0.0.3")), expected) << i;
  }
  const auto paired = registry->pair(code.code, "Terraza", "127.0.0.2");
  ASSERT_TRUE(std::holds_alternative<DeviceRegistry::Paired>(paired));
  EXPECT_EQ(std::get<DeviceRegistry::Paired>(paired).device.name, "Terraza");
}

TEST_F(DeviceRegistryTest, TwentyWrongCodesAMinuteFromAnywhereHoldEveryoneOffWithoutVoidingTheCode) {
  auto registry = open();
  const auto code = registry->newPairingCode();
  const std::string wrong = code.code == "000000" ? "000001" : "000000";
  // Four addresses, five wrong codes each, spread over 50 seconds.
  for (int i = 0; i < DeviceRegistry::kWrongCodesPerMinute; ++i) {
    now_ += 2500ms;
    const std::string address = "10.0.0." + std::to_string(i / DeviceRegistry::kCodeAttemptsPerAddress + 1);
    EXPECT_EQ(std::get<DeviceRegistry::PairError>(registry->pair(wrong, "Tableta", address)),
              DeviceRegistry::PairError::BadCode);
  }
  // Now nobody is heard, not even with the right code.
  EXPECT_EQ(std::get<DeviceRegistry::PairError>(registry->pair(code.code, "Terraza", "127.0.0.2")),
            DeviceRegistry::PairError::TooManyAttempts);
  // The first wrong code (at 2.5 s) leaves the minute at 62.5 s; it is 50 s now.
  EXPECT_EQ(registry->pairingRetryAfterSeconds(), 13);
  now_ += 12s;
  EXPECT_EQ(std::get<DeviceRegistry::PairError>(registry->pair(code.code, "Terraza", "127.0.0.2")),
            DeviceRegistry::PairError::TooManyAttempts);
  // Once it has, the code (still within its five minutes) pairs the tablet.
  now_ += 1s;
  const auto paired = registry->pair(code.code, "Terraza", "127.0.0.2");
  EXPECT_TRUE(std::holds_alternative<DeviceRegistry::Paired>(paired));
}

TEST_F(DeviceRegistryTest, TokensAuthenticateUntilRevokedAndSurviveARestartAsHashesOnly) {
  std::string terraza, barra;
  std::string terrazaId;
  {
    auto registry = open();
    auto a = pairOrFail(*registry, "Terraza");
    auto b = pairOrFail(*registry, "Barra");
    terraza = a.token;
    barra = b.token;
    terrazaId = a.device.id;
    EXPECT_GE(terraza.size(), 64u);
    EXPECT_NE(terraza, barra);
  }
  EXPECT_EQ(fileText().find(terraza), std::string::npos);
  EXPECT_NE(fileText().find(sha256Hex(terraza)), std::string::npos);
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);

  auto registry = open();  // a restart
  now_ += 10min;
  auto device = registry->authenticate(terraza);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name, "Terraza");
  EXPECT_EQ(device->lastSeenAt, 1765800000000 + 10 * 60 * 1000);
  EXPECT_FALSE(registry->authenticate(terraza.substr(1)));
  EXPECT_FALSE(registry->authenticate(""));
  EXPECT_FALSE(registry->authenticate(sha256Hex(terraza)));  // the stored hash is not a token

  EXPECT_TRUE(registry->revoke(terrazaId));
  EXPECT_FALSE(registry->revoke(terrazaId));
  EXPECT_FALSE(registry->authenticate(terraza));
  EXPECT_TRUE(registry->authenticate(barra));

  auto reopened = open();
  EXPECT_FALSE(reopened->authenticate(terraza));
  ASSERT_EQ(reopened->list().size(), 1u);
  EXPECT_EQ(reopened->list()[0].name, "Barra");
  // The last contact was written (it was more than a minute newer).
  EXPECT_EQ(reopened->list()[0].lastSeenAt, 1765800000000 + 10 * 60 * 1000);
}

TEST_F(DeviceRegistryTest, ADamagedFileStopsStartUpInsteadOfForgettingDevices) {
  writeFile(file(), "{\"devices\": [ {\"id\": 1");
  EXPECT_THROW(open(), DeviceFileError);
  EXPECT_EQ(fileText(), "{\"devices\": [ {\"id\": 1");
}

TEST_F(DeviceRegistryTest, TheDeviceFileIsForItsOwnerOnlyWhateverTheUmask) {
  const mode_t oldMask = ::umask(0);
  {
    auto registry = open();
    pairOrFail(*registry, "Terraza");
  }
  ::umask(oldMask);
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(file().parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(DeviceRegistryTest, DeviceNamesRefuseControlAndDirectionCharacters) {
  auto registry = open();
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {"Terraza 1", true},
      {"Barra — Ñ", true},
      {"طاولة ٣", true},
      {"a\tb", false},
      {"a\x7f", false},
      {"a\u0085b", false},
      {"Caja\u202E1", false},
      {"\u202Atableta", false},
      {"a\u2066b\u2069", false},
      {"a\u2068b", false},
      {"a\u200Fb", false},
      {"a\u200Eb", false},
  };
  for (const auto& c : cases) {
    const auto code = registry->newPairingCode();
    const auto result = registry->pair(code.code, c.name);
    EXPECT_EQ(std::holds_alternative<DeviceRegistry::Paired>(result), c.accepted) << c.name;
    if (!c.accepted)
      EXPECT_EQ(std::get<DeviceRegistry::PairError>(result), DeviceRegistry::PairError::BadName) << c.name;
  }
  EXPECT_EQ(registry->list().size(), 3u);
}

}  // namespace
}  // namespace tpv::server::test
