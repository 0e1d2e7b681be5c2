#include "server/device_registry.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "common/private_files.h"
#include "common/utf8.h"

namespace tpv::server {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// How long a device's last contact may stay unwritten.
constexpr std::int64_t kLastSeenWriteIntervalMs = 60 * 1000;

void randomBytes(unsigned char* out, std::size_t count) {
  if (RAND_bytes(out, static_cast<int>(count)) != 1) throw std::runtime_error("no hay datos aleatorios del sistema");
}

std::string hex(const unsigned char* data, std::size_t count) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xf];
  }
  return out;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Counts UTF-8 code points; nullopt for text that is not UTF-8 or holds
// control or direction-changing characters (common/utf8.h).
std::optional<std::size_t> printableLength(const std::string& text) {
  if (common::firstUnsafeNameCharacter(text)) return std::nullopt;
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 no disponible");
  return hex(digest, length);
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> data(bytes);
  randomBytes(data.data(), bytes);
  return hex(data.data(), bytes);
}

json toJson(const DeviceInfo& device) {
  return {{"id", device.id},
          {"name", device.name},
          {"pairedAt", device.pairedAt},
          {"lastSeenAt", device.lastSeenAt ? json(*device.lastSeenAt) : json(nullptr)}};
}

DeviceRegistry::DeviceRegistry(fs::path file, Clock now) : file_(std::move(file)), now_(std::move(now)) {
  if (!file_.empty()) load();
}

std::int64_t DeviceRegistry::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
}

void DeviceRegistry::load() {
  std::error_code ec;
  if (!fs::exists(file_, ec)) return;
  std::ifstream in(file_, std::ios::binary);
  if (!in) throw DeviceFileError("No se puede leer " + file_.string());
  std::stringstream text;
  text << in.rdbuf();
  try {
    const json doc = json::parse(text.str());
    for (const auto& d : doc.at("devices")) {
      Entry entry;
      entry.info.id = d.at("id").get<std::string>();
      entry.info.name = d.at("name").get<std::string>();
      entry.info.pairedAt = d.at("pairedAt").get<std::int64_t>();
      if (d.contains("lastSeenAt") && !d["lastSeenAt"].is_null()) entry.info.lastSeenAt = d["lastSeenAt"].get<std::int64_t>();
      entry.savedLastSeenAt = entry.info.lastSeenAt;
      entry.tokenHash = d.at("tokenHash").get<std::string>();
      devices_.push_back(std::move(entry));
    }
  } catch (const json::exception& e) {
    throw DeviceFileError("El archivo de dispositivos " + file_.string() + " está dañado: " + e.what());
  }
}

// Whole file to a temporary name, synced, then renamed over the old one: a
// crash leaves either the old or the new list, never half of one. Only the
// terminal's user may read it (0600, in a 0700 data folder).
void DeviceRegistry::saveLocked() {
  if (file_.empty()) return;
  json list = json::array();
  for (const auto& entry : devices_) {
    json d = toJson(entry.info);
    d["tokenHash"] = entry.tokenHash;
    list.push_back(std::move(d));
  }
  const std::string text = json{{"devices", list}}.dump(2) + "\n";
  try {
    common::makePrivateFolder(file_.parent_path());
    common::writePrivateFile(file_.parent_path(), file_.filename().string(), text);
  } catch (const std::system_error& e) {
    throw std::runtime_error("No se puede guardar " + file_.string() + ": " + e.code().message());
  }
  for (auto& entry : devices_) entry.savedLastSeenAt = entry.info.lastSeenAt;
}

DeviceRegistry::PairingCode DeviceRegistry::newPairingCode() {
  // Uniform over 000000-999999: draw 32 bits, drop the uneven top.
  std::uint32_t value = 0;
  constexpr std::uint32_t kLimit = 4294000000u;  // a multiple of 1,000,000
  do {
    randomBytes(reinterpret_cast<unsigned char*>(&value), sizeof value);
  } while (value >= kLimit);
  char digits[7];
  std::snprintf(digits, sizeof digits, "%06u", value % 1000000u);

  std::lock_guard lock(mutex_);
  code_ = PairingCode{digits, nowMs() + std::chrono::duration_cast<std::chrono::milliseconds>(kCodeLifetime).count()};
  wrongCodesByAddress_.clear();
  return *code_;
}

void DeviceRegistry::forgetOldWrongCodesLocked(std::int64_t now) {
  while (!wrongCodeTimes_.empty() && now - wrongCodeTimes_.front() >= kWrongCodeWindowMs) wrongCodeTimes_.pop_front();
}

std::int64_t DeviceRegistry::pairingRetryAfterSeconds() const {
  std::lock_guard lock(mutex_);
  if (wrongCodeTimes_.size() < static_cast<std::size_t>(kWrongCodesPerMinute)) return 0;
  // The try that frees a place is the oldest of the last kWrongCodesPerMinute.
  const std::int64_t freedAt = wrongCodeTimes_[wrongCodeTimes_.size() - kWrongCodesPerMinute] + kWrongCodeWindowMs;
  return std::max<std::int64_t>(1, (freedAt - nowMs() + 999) / 1000);
}

std::variant<DeviceRegistry::Paired, DeviceRegistry::PairError> DeviceRegistry::pair(std::string_view code,
                                                                                     std::string_view rawName,
                                                                                     std::string_view source) {
  const std::string name = trimmed(rawName);
  const auto length = printableLength(name);
  if (!length || *length == 0 || *length > kMaxNameLength) return PairError::BadName;

  std::lock_guard lock(mutex_);
  const std::int64_t now = nowMs();
  if (!code_ || now >= code_->expiresAt) {
    code_.reset();
    return PairError::BadCode;
  }
  // Refused tries are not counted again: a blocked address cannot use up the
  // minute's total that other devices share.
  const auto byAddress = wrongCodesByAddress_.find(source);
  if (byAddress != wrongCodesByAddress_.end() && byAddress->second >= kCodeAttemptsPerAddress)
    return PairError::AddressRefused;
  forgetOldWrongCodesLocked(now);
  if (wrongCodeTimes_.size() >= static_cast<std::size_t>(kWrongCodesPerMinute)) return PairError::TooManyAttempts;
  if (!sameText(trimmed(code), code_->code)) {
    ++wrongCodesByAddress_[std::string(source)];
    wrongCodeTimes_.push_back(now);
    return PairError::BadCode;
  }
  code_.reset();  // one code, one device
  wrongCodesByAddress_.clear();

  Paired paired;
  paired.token = randomHex(32);
  Entry entry;
  entry.info.id = randomHex(8);
  entry.info.name = name;
  entry.info.pairedAt = nowMs();
  entry.info.lastSeenAt = entry.info.pairedAt;
  entry.tokenHash = sha256Hex(paired.token);
  devices_.push_back(entry);
  try {
    saveLocked();
  } catch (...) {
    devices_.pop_back();
    throw;
  }
  paired.device = entry.info;
  return paired;
}

std::optional<DeviceInfo> DeviceRegistry::authenticate(std::string_view token) {
  if (token.empty()) return std::nullopt;
  const std::string hash = sha256Hex(token);
  std::lock_guard lock(mutex_);
  for (auto& entry : devices_) {
    if (!sameText(entry.tokenHash, hash)) continue;
    entry.info.lastSeenAt = nowMs();
    if (!entry.savedLastSeenAt || *entry.info.lastSeenAt - *entry.savedLastSeenAt >= kLastSeenWriteIntervalMs) {
      try {
        saveLocked();
      } catch (const std::exception&) {
        // The last contact is a convenience; the request goes on.
      }
    }
    return entry.info;
  }
  return std::nullopt;
}

std::vector<DeviceInfo> DeviceRegistry::list() const {
  std::lock_guard lock(mutex_);
  std::vector<DeviceInfo> out;
  for (const auto& entry : devices_) out.push_back(entry.info);
  return out;
}

bool DeviceRegistry::revoke(std::string_view id) {
  std::lock_guard lock(mutex_);
  for (auto it = devices_.begin(); it != devices_.end(); ++it) {
    if (it->info.id != id) continue;
    Entry removed = *it;
    devices_.erase(it);
    try {
      saveLocked();
    } catch (...) {
      devices_.push_back(std::move(removed));
      throw;
    }
    return true;
  }
  return false;
}

void DeviceRegistry::flush() {
  std::lock_guard lock(mutex_);
  for (const auto& entry : devices_) {
    if (entry.info.lastSeenAt != entry.savedLastSeenAt) {
      saveLocked();
      return;
    }
  }
}

}  // namespace tpv::server
