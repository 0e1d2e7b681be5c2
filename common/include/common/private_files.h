// The terminal's data folder holds the sales, the staff's PIN hashes, the
// tablets' token hashes and the printer options: only its own user may read
// it. These helpers give folders 0700 and files 0600 whatever the umask, and
// write files so that a symbolic or hard link planted at their name is never
// written through.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tpv::common {

inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

enum class FolderLink {
  Followed,  // the folder may be a symbolic link (a data folder the user moved elsewhere)
  Refused,   // a symbolic link as the folder is an error (std::system_error, ELOOP)
};

// Creates `dir` (and its parents) and gives it 0700; an existing folder is
// tightened to 0700. A folder reached through a symbolic link, one owned by
// another user or a shared one (sticky bit, such as /tmp) keeps its mode.
// Throws std::system_error.
void makePrivateFolder(const std::filesystem::path& dir, FolderLink link = FolderLink::Followed);

// Tightens an existing regular file to 0600, never through a symbolic link;
// nothing when it is missing. Throws std::system_error when it cannot.
void tightenPrivateFile(const std::filesystem::path& file);

// Creates an empty 0600 file unless the name exists (the database before
// SQLite opens it: its journal files take the database file's mode).
void createPrivateFile(const std::filesystem::path& file);

// Replaces `folder/name` with `bytes`: written to a new 0600 file beside it,
// synced, then renamed over the name, so a link planted at the name is
// replaced, never written through. A symbolic link at the name is refused
// (std::system_error, ELOOP) and left as it is. Throws std::system_error.
void writePrivateFile(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                      FolderLink link = FolderLink::Followed);

}  // namespace tpv::common
