// The tablets paired with this terminal. A device proves itself with a long
// random token it received when pairing; only the token's SHA-256 is kept,
// in a file of the data folder, so pairings survive a restart and a copy of
// the file does not let anyone in.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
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
  // Six digits are few. Wrong codes are counted per source address: one that
  // sent this many is refused for the rest of the code's life, while others
  // may still pair with the right code (a stranger cannot void it).
  static constexpr int kCodeAttemptsPerAddress = 5;
  // Wrong codes from all addresses together: past this many within a minute
  // every try is refused until the minute has passed; the code stays good.
  static constexpr int kWrongCodesPerMinute = 20;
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
  enum class PairError {
    BadName,
    BadCode,          // wrong, expired or already used
    AddressRefused,   // this address sent kCodeAttemptsPerAddress wrong codes for the current code
    TooManyAttempts,  // kWrongCodesPerMinute wrong codes within the last minute, from anyone
  };
  // The code is good for one device. `source` is the address the try came
  // from; a wrong code counts against it and against the minute's total.
  std::variant<Paired, PairError> pair(std::string_view code, std::string_view name, std::string_view source = {});

  // After TooManyAttempts: seconds until a try is taken again.
  std::int64_t pairingRetryAfterSeconds() const;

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

  static constexpr std::int64_t kWrongCodeWindowMs = 60 * 1000;

  std::int64_t nowMs() const;
  void forgetOldWrongCodesLocked(std::int64_t now);
  void load();
  void saveLocked();

  std::filesystem::path file_;
  Clock now_;
  mutable std::mutex mutex_;
  std::vector<Entry> devices_;
  std::optional<PairingCode> code_;
  std::map<std::string, int, std::less<>> wrongCodesByAddress_;  // for the current code
  std::deque<std::int64_t> wrongCodeTimes_;                       // ms, within the last minute
};

// Hex SHA-256 of a text.
std::string sha256Hex(std::string_view text);

// `bytes` random bytes from the system's generator, as hex.
std::string randomHex(std::size_t bytes);

}  // namespace tpv::server
