#include "host/startup.h"

#include <cstdlib>
#include <iostream>
#include <system_error>

#include "host/db_state.h"
#include "store/database.h"

namespace tpv::host {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAppIdentifier = "com.elvelmor.tpv";

// An unset, empty or relative variable counts as absent (XDG rules).
std::optional<fs::path> absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

fs::path defaultAppDataDir() {
  if (auto xdg = absoluteEnv("XDG_DATA_HOME")) return *xdg / kAppIdentifier;
  if (auto home = absoluteEnv("HOME")) return *home / ".local" / "share" / kAppIdentifier;
  throw StartupError("Failed to get app directory: neither XDG_DATA_HOME nor HOME is set");
}

fs::path defaultDownloadsDir() {
  if (auto dir = absoluteEnv("XDG_DOWNLOAD_DIR")) return *dir;
  if (auto home = absoluteEnv("HOME")) return *home / "Downloads";
  return {};  // the save command reports the folder as unavailable
}

std::shared_ptr<DbState> openStore(const fs::path& appDataDir) {
  std::error_code ec;
  fs::create_directories(appDataDir, ec);
  if (ec) throw StartupError("Failed to create app directory: " + ec.message());
  fs::path dbPath = appDataDir / "tpv-velmor.db";
  std::cout << "Initializing database at: " << dbPath.native() << std::endl;
  std::shared_ptr<store::Database> db;
  try {
    db = store::Database::open(dbPath);
  } catch (const store::StoreError& e) {
    throw StartupError(std::string("Failed to initialize database: ") + e.what());
  }
  std::cout << "Database initialized successfully" << std::endl;
  return std::make_shared<DbState>(std::move(db));
}

}  // namespace tpv::host
