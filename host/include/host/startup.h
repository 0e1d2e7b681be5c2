// Opening the store at start-up, shared by the desktop host and tpv-server.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace tpv::host {

class DbState;

// what() is the whole line to print on standard error, for example
// "Failed to initialize database: file is not a database".
struct StartupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// $XDG_DATA_HOME/com.elvelmor.tpv, else ~/.local/share/com.elvelmor.tpv.
// Throws StartupError("Failed to get app directory: ...") when neither is set.
std::filesystem::path defaultAppDataDir();

// $XDG_DOWNLOAD_DIR, else ~/Downloads.
std::filesystem::path defaultDownloadsDir();

// The data folder 0700 and its files (database and journals, devices.json,
// printerSettings.json, screenshots) 0600, for a folder made before these
// modes or restored from a copy. A file that cannot be changed is reported on
// standard error; start-up goes on.
void tightenDataFolder(const std::filesystem::path& appDataDir);

// Creates the folder (and parents) with mode 0700 (an existing one is
// tightened, see tightenDataFolder), writes "Initializing database at: <path>",
// opens or creates tpv-velmor.db, applies the schema, writes
// "Database initialized successfully" and returns the managed state.
// Throws StartupError("Failed to create app directory: ...") or
// StartupError("Failed to initialize database: ...").
std::shared_ptr<DbState> openStore(const std::filesystem::path& appDataDir);

}  // namespace tpv::host
