#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace aeat {

// Opens the PKCS#12 file with its password as the TLS layer will, so a
// wrong file or password stops the bridge at start-up instead of at the
// first submission. Returns a Spanish reason when it cannot be used; never
// mentions the password itself.
std::optional<std::string> checkPkcs12(const std::filesystem::path& file, const std::string& password);

// An exclusive advisory lock (flock) held for the life of the object: two
// bridges must never send from one record book.
class ExclusiveFileLock {
 public:
  // Throws std::runtime_error with a Spanish message when another process
  // holds it.
  explicit ExclusiveFileLock(const std::filesystem::path& file);
  ~ExclusiveFileLock();
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace aeat
