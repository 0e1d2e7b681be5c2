// The installation file and the default users of a first start.
#include <gtest/gtest.h>

#include <fstream>

#include "host/db_state.h"
#include "host/installation.h"
#include "host/startup.h"
#include "pin_hash.h"
#include "staff_test_support.h"
#include "test_support.h"

namespace tpv::host {
namespace {

namespace fs = std::filesystem;
using store::testing::TempDir;

fs::path writeInstallation(const TempDir& dir, const std::string& text) {
  const fs::path file = dir.path() / "installation.json";
  std::ofstream(file) << text;
  return file;
}

TEST(Installation, ReadsTheHolderAndTheDefaultPins) {
  TempDir dir;
  const auto installation = loadInstallation(writeInstallation(
      dir, R"({"businessHolder": {"name": "Bar El Velmor S.L.", "taxNumber": "B41872508"},
              "defaultUserPins": {"Ramiro": "1234", "Celia": "5678"}})"));
  EXPECT_EQ(installation.businessName, "Bar El Velmor S.L.");
  EXPECT_EQ(installation.businessNif, "B41872508");
  EXPECT_EQ(installation.defaultUserPins,
            (std::vector<std::pair<std::string, std::string>>{{"Celia", "5678"}, {"Ramiro", "1234"}}));
  EXPECT_EQ(defaultInstallationFile().filename(), "installation.json");
}

TEST(Installation, AMissingFileWarnsAndAWrongOneStopsStartUp) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  const auto none = loadInstallation(dir.path() / "missing.json");
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(none.defaultUserPins.empty());
  EXPECT_NE(warning.find("no se crean los usuarios iniciales"), std::string::npos) << warning;

  for (const char* wrong : {"{roto", "[]", R"({"defaultUserPins": {"Ramiro": 1234}})",
                            R"({"defaultUserPins": {"Ramiro": "12345"}})", R"({"defaultUserPins": []})"}) {
    EXPECT_THROW(loadInstallation(writeInstallation(dir, wrong)), StartupError) << wrong;
  }
}

TEST(Installation, DefaultUsersAreCreatedOnlyIntoAStoreWithoutUsers) {
  TempDir dir;
  DbState state(store::Database::open(dir.path() / "tpv-velmor.db"));
  EXPECT_EQ(createDefaultUsers(state, testing::testInstallation(), testing::kTestPinIterations), 2);
  const auto users = state.withDatabase([](store::Database& db) { return db.get_users(); });
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].id, 1);
  EXPECT_EQ(users[0].name, "Ramiro");
  EXPECT_EQ(users[0].profilePicture, "/zizuz.svg");
  EXPECT_EQ(users[0].pinnedProductIds, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(users[0].role, "administrador");
  EXPECT_EQ(users[1].name, "Celia");
  EXPECT_EQ(users[1].profilePicture, "/rode.svg");
  EXPECT_EQ(users[1].pinnedProductIds, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(users[1].role, "camarero");
  for (const auto& user : users) {
    EXPECT_TRUE(user.mustChangePin);
    EXPECT_EQ(user.pin.rfind("pbkdf2-sha256$1000$", 0), 0u);
  }
  EXPECT_TRUE(verifyPin("1234", users[0].pin).matches);
  EXPECT_TRUE(verifyPin("5678", users[1].pin).matches);

  // A second start leaves them as they are.
  EXPECT_EQ(createDefaultUsers(state, testing::testInstallation(), testing::kTestPinIterations), 0);
  EXPECT_EQ(state.withDatabase([](store::Database& db) { return db.get_user(1)->pin; }), users[0].pin);

  // Without PINs nobody is created.
  TempDir other;
  DbState empty(store::Database::open(other.path() / "tpv-velmor.db"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(createDefaultUsers(empty, Installation{}, testing::kTestPinIterations), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("AVISO"), std::string::npos);
}

}  // namespace
}  // namespace tpv::host
