// The tablets paired with this terminal. A device proves itself with a long
// random token it received when pairing; only the token's SHA-256 is kept,
// in a file of the data folder, so pairings survive a restart and a copy of
// the file does not let anyone in.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tpv::server {

// Unreadable or damaged device file: start-up stops rather than forget the
// pairings (and overwrite them).
struct DeviceFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DeviceInfo {
  std::string id;
  std::string name;
  std::int64_t pairedAt = 0;                // ms since the epoch
  std::optional<std::int64_t> lastSeenAt;   // ms since the epoch
};

nlohmann::json toJson(const DeviceInfo& device);

class DeviceRegistry {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr std::chrono::minutes kCodeLifetime{5};
  static constexpr int kCodeAttempts = 5;  // wrong codes before the code is void
  static constexpr std::size_t kMaxNameLength = 60;

  // file: where pairings are kept (created on the first pairing); empty
  // keeps them in memory only (tests). Throws DeviceFileError.
  explicit DeviceRegistry(std::filesystem::path file, Clock now = std::chrono::system_clock::now);

  struct PairingCode {
    std::string code;  // six digits
    std::int64_t expiresAt = 0;
  };
  // A new code replaces any earlier one.
  PairingCode newPairingCode();

  struct Paired {
    std::string token;
    DeviceInfo device;
  };
  enum class PairError { BadName, BadCode };
  // The code is good for one device; a wrong code counts against it.
  std::variant<Paired, PairError> pair(std::string_view code, std::string_view name);

  // The device holding this token, with its last contact set to now.
  std::optional<DeviceInfo> authenticate(std::string_view token);

  std::vector<DeviceInfo> list() const;

  // False when no device has that id.
  bool revoke(std::string_view id);

  // Writes last-contact times not yet on disk.
  void flush();

 private:
  struct Entry {
    DeviceInfo info;
    std::string tokenHash;  // hex SHA-256
    std::optional<std::int64_t> savedLastSeenAt;
  };

  std::int64_t nowMs() const;
  void load();
  void saveLocked();

  std::filesystem::path file_;
  Clock now_;
  mutable std::mutex mutex_;
  std::vector<Entry> devices_;
  std::optional<PairingCode> code_;
  int failedAttempts_ = 0;
};

// Hex SHA-256 of a text.
std::string sha256Hex(std::string_view text);

// `bytes` random bytes from the system's generator, as hex.
std::string randomHex(std::size_t bytes);

}  // namespace tpv::server
