// The update check: asks a feed for a newer version. The feed address is a
// setting and is empty by default; then the answer is "no update" and no
// network call is made.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tpv::desktop {

struct UpdateInfo {
  bool available = false;
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

// Replaces {{target}}, {{arch}} and {{current_version}} in the feed address.
std::string expandFeedUrl(const std::string& feed, const std::string& target, const std::string& arch,
                          const std::string& currentVersion);

// -1, 0 or 1 comparing dotted numeric versions ("0.10.0" > "0.9.3"); a
// leading "v" and any pre-release suffix after '-' or '+' are ignored.
int compareVersions(const std::string& a, const std::string& b);

// Reads the feed address: "updateFeedUrl" in host-settings.json inside the
// application data directory, else the build's default (empty unless set).
std::string configuredFeedUrl(const std::filesystem::path& appDataDir);

// Asks the feed. HTTP 204 means no update; 200 carries JSON with "version"
// and optionally "notes" and "pub_date". Throws std::runtime_error with a
// Spanish message on network or format errors.
UpdateInfo checkForUpdate(const std::string& feedUrl, const std::string& currentVersion);

}  // namespace tpv::desktop
