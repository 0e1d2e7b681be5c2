/*
 * Checks how the host opens its data folder and database, and how it picks its default
 * directories. The openStore tests each work in their own TempDir and look at what was stored or
 * at the message reported, on standard output or in StartupError. The directory test changes the
 * process environment through ScopedEnv, whose destructor puts back the earlier values, so later
 * tests see the environment as it was.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>

#include "host/db_state.h"
#include "host/dispatcher.h"
#include "host/startup.h"
#include "test_support.h"

namespace tpv::host {
namespace {

namespace fs = std::filesystem;
using store::testing::TempDir;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before setenv runs, because the pointer from getenv may stop being valid once the
    // environment changes.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  // Empty means the variable was unset before, so the destructor unsets it again instead of
  // leaving an empty value.
  std::optional<std::string> old_;
};

TEST(Startup, FirstStartCreatesFolderAndDatabaseAndSecondStartKeepsRecords) {
  TempDir dir;
  auto app = dir.path() / "nested" / "com.elvelmor.tpv";
  ::testing::internal::CaptureStdout();
  auto state = openStore(app);
  auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Initializing database at: " + (app / "tpv-velmor.db").string() +
                     "\nDatabase initialized successfully\n");
  state->withDatabase([](store::Database& db) { db.create_category({1, "Tapas", std::nullopt, std::nullopt}); });
  // Drops the first store before reopening, so the one category counted below has to come from the
  // file.
  state.reset();

  ::testing::internal::CaptureStdout();
  auto again = openStore(app);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(again->withDatabase([](store::Database& db) { return db.get_categories(); }).size(), 1u);
}

TEST(Startup, NonSqliteFileStopsWithSqliteMessage) {
  TempDir dir;
  std::ofstream(dir.path() / "tpv-velmor.db") << std::string(2048, 'z');
  ::testing::internal::CaptureStdout();
  try {
    openStore(dir.path());
    ::testing::internal::GetCapturedStdout();
    FAIL() << "must not open";
  } catch (const StartupError& e) {
    ::testing::internal::GetCapturedStdout();
    EXPECT_STREQ(e.what(), "Failed to initialize database: file is not a database");
  }
}

TEST(Startup, UncreatableFolderFails) {
  TempDir dir;
  // A regular file sits where a parent folder is needed, so "file/app" cannot be created.
  std::ofstream(dir.path() / "file") << "x";
  try {
    openStore(dir.path() / "file" / "app");
    FAIL();
  } catch (const StartupError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to create app directory: ", 0), 0u) << e.what();
  }
}

TEST(Startup, DefaultDirectoriesFollowXdgThenHome) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/x");
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(defaultAppDataDir(), fs::path("/data/x/com.elvelmor.tpv"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(defaultAppDataDir(), fs::path("/home/ana/.local/share/com.elvelmor.tpv"));
    ScopedEnv dl("XDG_DOWNLOAD_DIR", nullptr);
    EXPECT_EQ(defaultDownloadsDir(), fs::path("/home/ana/Downloads"));
    // Overlaps dl: dl2 is destroyed first and returns the variable to unset, then dl restores the
    // value from before the block.
    ScopedEnv dl2("XDG_DOWNLOAD_DIR", "/srv/descargas");
    EXPECT_EQ(defaultDownloadsDir(), fs::path("/srv/descargas"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_THROW(defaultAppDataDir(), StartupError);
  }
}

}  // namespace
}  // namespace tpv::host
