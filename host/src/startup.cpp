/*
 * Settles which per-user folders the program uses and opens the store inside the data folder.
 * openStore makes that folder private, narrows the files already in it, creates the database file
 * and only then lets SQLite open it, returning the shared DbState. A folder or database that fails
 * ends start-up with StartupError, while a permission that cannot be narrowed only prints a
 * warning to stderr.
 */
#include "host/startup.h"

#include <cstdlib>
#include <iostream>
#include <system_error>

#include "common/private_files.h"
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

void tightenDataFolder(const fs::path& appDataDir) {
  // A file another program left wider (or a copy restored from a backup) is
  // narrowed; one that cannot be is reported and start-up goes on.
  auto tighten = [](const auto& step, const fs::path& path) {
    try {
      step(path);
    } catch (const std::system_error& e) {
      std::cerr << "AVISO: no se pudieron restringir los permisos de " << path.native() << ": "
                << e.code().message() << std::endl;
    }
  };
  auto file = [](const fs::path& path) { common::tightenPrivateFile(path); };
  // SQLite's -wal and -journal files hold pages of the database, so they need the same narrow mode
  // as the database itself.
  for (const char* name : {"tpv-velmor.db", "tpv-velmor.db-wal", "tpv-velmor.db-shm", "tpv-velmor.db-journal",
                           "devices.json", "printerSettings.json"})
    tighten(file, appDataDir / name);
  const fs::path screenshots = appDataDir / "screenshots";
  std::error_code ec;
  // is_directory follows links, so the link test is needed to leave a linked folder and its target
  // alone. A folder that does not exist also ends here.
  if (fs::is_symlink(screenshots, ec) || !fs::is_directory(screenshots, ec)) return;
  tighten([](const fs::path& dir) { common::makePrivateFolder(dir, common::FolderLink::Refused); }, screenshots);
  // With ec, a folder that cannot be opened gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator(screenshots, ec)) tighten(file, entry.path());
}

fs::path defaultAppDataDir() {
  // With XDG_DATA_HOME=data (relative, so ignored) and HOME=/home/u the result is
  // /home/u/.local/share/com.elvelmor.tpv.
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
  try {
    common::makePrivateFolder(appDataDir);
  } catch (const std::system_error& e) {
    throw StartupError("Failed to create app directory: " + e.code().message());
  }
  // Comes before the open, so files left by an earlier run are narrowed before SQLite uses them.
  tightenDataFolder(appDataDir);
  fs::path dbPath = appDataDir / "tpv-velmor.db";
  std::cout << "Initializing database at: " << dbPath.native() << std::endl;
  std::shared_ptr<store::Database> db;
  try {
    // Created 0600 before SQLite sees it: its journal files take its mode.
    common::createPrivateFile(dbPath);
    db = store::Database::open(dbPath);
  } catch (const std::system_error& e) {
    throw StartupError(std::string("Failed to initialize database: ") + e.code().message());
  } catch (const store::StoreError& e) {
    throw StartupError(std::string("Failed to initialize database: ") + e.what());
  }
  std::cout << "Database initialized successfully" << std::endl;
  return std::make_shared<DbState>(std::move(db));
}

}  // namespace tpv::host
