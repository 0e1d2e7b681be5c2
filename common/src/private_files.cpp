/*
 * Creates folders and files with the private modes and replaces file contents in one step. Modes
 * are checked and changed through open descriptors, so both act on the same object even if the
 * path changes meanwhile. New contents go to a temporary file in the target folder, which is
 * synced and then renamed over the old name. A failure that stops the work is thrown as
 * std::system_error with the path.
 */
#include "common/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace tpv::common {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const std::string& what) { throw std::system_error(error, std::generic_category(), what); }

// Closes on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int openFolder(const fs::path& dir, FolderLink link) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link == FolderLink::Refused ? O_NOFOLLOW : 0);
  const int fd = ::open(dir.c_str(), flags);
  // On Linux, opening a link with both O_DIRECTORY and O_NOFOLLOW reports ENOTDIR, which is turned
  // into the clearer ELOOP.
  if (fd < 0) fail(errno == ENOTDIR && link == FolderLink::Refused ? ELOOP : errno, dir.string());
  return fd;
}

bool isLink(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

void makePrivateFolder(const fs::path& dir, FolderLink link) {
  std::error_code ec;
  // Tested before creating, because create_directories() accepts an existing link to a folder.
  if (link == FolderLink::Refused && isLink(dir)) fail(ELOOP, dir.string());
  if (fs::create_directories(dir, ec); ec) fail(ec.value(), dir.string());
  if (isLink(dir)) return;  // its mode is the target's: not this program's to change
  // Links are refused here whatever the caller chose, so one put in place after the test above
  // makes the open fail.
  const Descriptor folder(openFolder(dir, FolderLink::Refused));
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) fail(errno, dir.string());
  // A sticky folder such as /tmp, or one owned by another user, keeps its mode.
  const bool shared = (info.st_mode & S_ISVTX) != 0 || info.st_uid != ::geteuid();
  if (shared || (info.st_mode & 07777) == kPrivateFolderMode) return;
  if (::fchmod(folder.get(), kPrivateFolderMode) != 0) fail(errno, dir.string());
}

void tightenPrivateFile(const fs::path& file) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return;  // missing, or a link this program did not make
    fail(errno, file.string());
  }
  const Descriptor opened(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail(errno, file.string());
  if (!S_ISREG(info.st_mode) || (info.st_mode & 07777) == kPrivateFileMode) return;
  if (::fchmod(fd, kPrivateFileMode) != 0) fail(errno, file.string());
}

void createPrivateFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) {
    // O_EXCL makes this the only creator; a file already there keeps its contents and mode.
    if (errno == EEXIST) return;
    fail(errno, file.string());
  }
  const Descriptor created(fd);
  if (::fchmod(fd, kPrivateFileMode) != 0) fail(errno, file.string());  // whatever the umask took away or left
}

void writePrivateFile(const fs::path& folder, const std::string& name, std::string_view bytes, FolderLink link) {
  // The steps on the file are relative to this descriptor, so temporary and target stay in one
  // folder even if its path is renamed.
  const Descriptor dir(openFolder(folder, link));
  const std::string where = (folder / name).string();
  struct stat info {};
  // renameat() would replace a link rather than write to its target, so a link is refused up
  // front.
  if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) fail(ELOOP, where);

  static std::atomic<unsigned> counter{0};
  // The process id separates processes and the counter separates calls within one.
  const std::string temp = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  // A leftover of a crash (or anything planted) under that name is removed, not opened.
  ::unlinkat(dir.get(), temp.c_str(), 0);
  const int fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) fail(errno, where);
  bool written = false;
  int error = 0;
  {
    const Descriptor file(fd);
    std::size_t done = 0;
    written = ::fchmod(fd, kPrivateFileMode) == 0;
    while (written && done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        written = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    written = written && ::fsync(fd) == 0;
    // Saved inside the block because the descriptor's close() on leaving it may overwrite errno.
    if (!written) error = errno ? errno : EIO;
  }
  if (written && ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    fail(error, where);
  }
}

}  // namespace tpv::common
