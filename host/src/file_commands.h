// The three commands that write files outside the database: screenshots
// folder, saving a PNG screenshot, and the printer configuration file.
// Failures throw CommandError with the client-facing text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/db_state.h"
#include "host/dispatcher.h"
#include "store/records.h"

namespace tpv::host {

inline constexpr const char* kInvalidFilenameText = "Nombre de archivo inválido";

// A failure caused by what the caller sent (a bad name, bad image data), not
// by this machine: the dispatcher reports it as an argument error.
struct CommandInputError : CommandError {
  using CommandError::CommandError;
};

std::string getScreenshotsDir(const HostPaths& paths);
std::string saveScreenshotFromBase64(const HostPaths& paths, const store::ScreenshotRequest& request);
std::string writeJsonConfig(const HostPaths& paths, const nlohmann::json& config);

// True for a name that stays directly inside its folder once ".png" is added
// and holds no control character (it is written to the log).
bool isSafeFilename(const std::string& name);

}  // namespace tpv::host
