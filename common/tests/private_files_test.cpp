/*
 * Checks the helpers that keep data on disk for its owner alone, with folders at mode 0700 and
 * files at 0600. The tests work in a real temporary folder: they plant loose modes and links by
 * hand, call a helper, then read modes and contents back. Links get the closest look, because
 * tightening or writing through one would change a file that belongs elsewhere.
 */
#include "common/private_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tpv::common {
namespace {

namespace fs = std::filesystem;

// lstat reports on a link itself, not on its target, and 0 stands for a failed call. The mask
// drops the file type but keeps the sticky bit, which the 01777 comparison needs.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every test runs with a umask that takes nothing away, so the modes seen are
// the ones the helpers set themselves.
class PrivateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The umask belongs to the whole process. The old value is kept so that TearDown can restore
    // it for whatever runs next.
    oldMask_ = ::umask(0);
    std::string pattern = (fs::temp_directory_path() / "tpv-private-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    root_ = pattern;
  }
  void TearDown() override {
    ::umask(oldMask_);
    fs::remove_all(root_);
  }
  void write(const fs::path& file, const std::string& text, mode_t mode) {
    // The temporary stream closes at the semicolon, so the text is on file before the mode
    // changes. The chmod also covers a file that already exists, whose mode an open would leave
    // alone.
    std::ofstream(file) << text;
    ::chmod(file.c_str(), mode);
  }

  fs::path root_;
  mode_t oldMask_ = 022;
};

TEST_F(PrivateFilesTest, FoldersAreCreatedOrTightenedTo0700) {
  makePrivateFolder(root_ / "nueva" / "datos");
  EXPECT_EQ(modeOf(root_ / "nueva" / "datos"), 0700u);

  fs::create_directory(root_ / "abierta");
  ::chmod((root_ / "abierta").c_str(), 0755);
  makePrivateFolder(root_ / "abierta");
  EXPECT_EQ(modeOf(root_ / "abierta"), 0700u);

  // A shared folder (sticky, like /tmp) and a link's target keep their mode.
  fs::create_directory(root_ / "compartida");
  ::chmod((root_ / "compartida").c_str(), 01777);
  makePrivateFolder(root_ / "compartida");
  EXPECT_EQ(modeOf(root_ / "compartida"), 01777u);

  fs::create_directory(root_ / "destino");
  ::chmod((root_ / "destino").c_str(), 0755);
  fs::create_directory_symlink(root_ / "destino", root_ / "enlace");
  makePrivateFolder(root_ / "enlace");
  EXPECT_EQ(modeOf(root_ / "destino"), 0755u);
  // The same link that was followed above is an error once the caller asks for links to be
  // refused.
  EXPECT_THROW(makePrivateFolder(root_ / "enlace", FolderLink::Refused), std::system_error);
}

TEST_F(PrivateFilesTest, FilesAreTightenedNeverThroughALink) {
  write(root_ / "datos.db", "x", 0644);
  tightenPrivateFile(root_ / "datos.db");
  EXPECT_EQ(modeOf(root_ / "datos.db"), 0600u);

  write(root_ / "ajeno", "y", 0644);
  fs::create_symlink(root_ / "ajeno", root_ / "enlace.db");
  tightenPrivateFile(root_ / "enlace.db");
  // A plain chmod follows links and would have turned this into 0600.
  EXPECT_EQ(modeOf(root_ / "ajeno"), 0644u);
  EXPECT_NO_THROW(tightenPrivateFile(root_ / "no-existe"));

  createPrivateFile(root_ / "nuevo.db");
  EXPECT_EQ(modeOf(root_ / "nuevo.db"), 0600u);
  write(root_ / "lleno.db", "contenido", 0600);
  // Creating over an existing file must not truncate it: the nine bytes written above are still
  // there afterwards.
  createPrivateFile(root_ / "lleno.db");
  EXPECT_EQ(read(root_ / "lleno.db"), "contenido");
}

TEST_F(PrivateFilesTest, WritesReplaceTheNameWithoutWritingThroughALink) {
  writePrivateFile(root_, "ajustes.json", "{\"a\":1}");
  EXPECT_EQ(read(root_ / "ajustes.json"), "{\"a\":1}");
  EXPECT_EQ(modeOf(root_ / "ajustes.json"), 0600u);
  // Starting from 0644 shows that the final 0600 comes from the write and is not inherited from
  // the old file.
  write(root_ / "ajustes.json", "viejo", 0644);
  writePrivateFile(root_, "ajustes.json", "nuevo");
  EXPECT_EQ(read(root_ / "ajustes.json"), "nuevo");
  EXPECT_EQ(modeOf(root_ / "ajustes.json"), 0600u);

  // A symbolic link at the name: refused, the target untouched.
  write(root_ / "objetivo", "intacto", 0644);
  fs::create_symlink(root_ / "objetivo", root_ / "captura.png");
  try {
    writePrivateFile(root_, "captura.png", "PNG");
    // ADD_FAILURE does not return as FAIL would, so the checks below still show whether the target
    // was changed.
    ADD_FAILURE() << "wrote through a link";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ELOOP);
  }
  EXPECT_EQ(read(root_ / "objetivo"), "intacto");
  EXPECT_TRUE(fs::is_symlink(root_ / "captura.png"));

  // A hard link at the name is replaced: the other name keeps its content.
  fs::create_hard_link(root_ / "objetivo", root_ / "duro.png");
  // Both names share one inode, so writing in place would change "objetivo" too. Only a new file
  // put at this name keeps them apart.
  writePrivateFile(root_, "duro.png", "PNG");
  EXPECT_EQ(read(root_ / "duro.png"), "PNG");
  EXPECT_EQ(read(root_ / "objetivo"), "intacto");

  // The folder itself as a link: followed only when allowed.
  fs::create_directory(root_ / "real");
  fs::create_directory_symlink(root_ / "real", root_ / "carpeta-enlace");
  EXPECT_THROW(writePrivateFile(root_ / "carpeta-enlace", "a.png", "PNG", FolderLink::Refused), std::system_error);
  // The refusal has to come before anything is created in the link's target.
  EXPECT_FALSE(fs::exists(root_ / "real" / "a.png"));
  writePrivateFile(root_ / "carpeta-enlace", "b.png", "PNG", FolderLink::Followed);
  EXPECT_EQ(read(root_ / "real" / "b.png"), "PNG");

  // Nothing is left beside the files.
  for (const auto& entry : fs::directory_iterator(root_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace tpv::common
