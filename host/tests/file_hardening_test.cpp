// The file commands and start-up against hostile input and loose modes:
// printer options naming a place the printer must not reach, links planted
// where screenshots go, data files other users could read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "file_commands.h"
#include "host/db_state.h"
#include "host/startup.h"
#include "test_support.h"

namespace tpv::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using store::testing::TempDir;

// Since an unreadable file gives an empty string, finding "intacto" also proves that the file is
// still there.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// lstat looks at the path itself and not at a link's target. The mask drops the file type and
// keeps the permission bits. A missing path gives 0, which matches none of the modes expected
// below.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The mode is set after writing because a creation mode passes through the umask: 0666 under 022
// would become 0644. The temporary stream is closed at the end of its statement, before chmod
// runs.
void writeWithMode(const fs::path& file, const std::string& text, mode_t mode) {
  std::ofstream(file) << text;
  ::chmod(file.c_str(), mode);
}

// A umask that takes nothing away: the modes seen are the ones the code sets.
class OpenUmask {
 public:
  // The umask belongs to the whole process, so the old one is kept and put back at the end of the
  // scope. With 0 in force a plain ofstream would create files as 0666, so a 0600 can only come
  // from the code under test.
  OpenUmask() : old_(::umask(0)) {}
  ~OpenUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";  // the 8-byte PNG signature

store::ScreenshotRequest screenshot(const std::string& name, bool toDownloads = false) {
  store::ScreenshotRequest request;
  request.filename = name;
  request.save_to_downloads = toDownloads;
  request.image_data = kPng;
  return request;
}

// Calls the command functions directly with HostPaths, without a dispatcher, so refusals arrive as
// exceptions. "fuera/secret" lies outside the folders the commands may write to, and its text
// "intacto" must survive whatever a test tries.
class FileHardeningTest : public ::testing::Test {
 protected:
  FileHardeningTest() {
    fs::create_directories(printerDir());
    fs::create_directories(dir.path() / "fuera");
    std::ofstream(dir.path() / "fuera" / "secret") << "intacto";
    // A name inside the permitted printer folder that leads out of it, so comparing path prefixes
    // alone would accept it.
    fs::create_symlink(dir.path() / "fuera" / "secret", printerDir() / "escape");
    paths.appDataDir = dir.path() / "app";
    paths.downloadsDir = dir.path() / "Descargas";
    paths.printerDestinations.setFileDir(printerDir());
    // Tests write an earlier settings file straight into this folder, before any command could
    // create it.
    fs::create_directories(paths.appDataDir);
  }

  fs::path printerDir() const { return dir.path() / "impresora"; }
  fs::path settingsFile() const { return paths.appDataDir / "printerSettings.json"; }

  TempDir dir;
  HostPaths paths;
};

TEST_F(FileHardeningTest, PrinterOptionsNamingAForbiddenDestinationAreRefusedAndNotStored) {
  const std::string folder = printerDir().string();
  // stored says whether the options must reach the disk. Printer ports 9100 and 9101 pass, while
  // 22 and 3000 do not. "/escape" leaves the folder through a link and "/../fuera/secret" through
  // its dots, so the real location has to be judged. Options serialised as text follow the same
  // rule as an object, and text that holds no options at all is stored as it came.
  const struct {
    json config;
    bool stored;
  } cases[] = {
      {{{"interface", "tcp://192.168.1.50"}, {"characterSet", "PC858_EURO"}}, true},
      {{{"interface", "tcp://192.168.1.50:9101"}}, true},
      {{{"interface", "//COM3"}}, true},
      {{{"interface", "/dev/usb/lp0"}}, true},
      {{{"interface", "file:" + folder + "/ticket.bin"}}, true},
      {json(json{{"interface", "file:" + folder + "/ticket.bin"}}.dump()), true},  // stored already serialised
      {{{"interface", "tcp://"}}, true},  // half typed: no address yet, the tool refuses it
      {{{"characterSet", "PC858_EURO"}}, true},
      {json("not json"), true},
      {{{"interface", "tcp://192.168.1.50:22"}}, false},
      {{{"interface", "tcp://127.0.0.1:3000"}}, false},
      {{{"interface", "file:/etc/cron.d/tpv"}}, false},
      {{{"interface", "/etc/passwd"}}, false},
      {{{"interface", "file:" + folder + "/escape"}}, false},
      {{{"interface", "file:" + folder + "/../fuera/secret"}}, false},
      {json(json{{"interface", "file:/home/x/.bashrc"}}.dump()), false},
  };
  for (const auto& c : cases) {
    // Put back for each case, so a refusal can be shown to leave the previous settings whole.
    std::ofstream(settingsFile()) << "anterior";
    try {
      writeJsonConfig(paths, c.config);
      // Reached only when nothing was thrown, so it fails for a destination that should have been
      // refused.
      EXPECT_TRUE(c.stored) << "stored " << c.config.dump();
      // Parsing without exceptions turns a damaged file into a discarded value, which fails the
      // comparison but lets the remaining cases run. Options given as text come back as a JSON
      // string, equal to what was passed in.
      EXPECT_EQ(json::parse(readFile(settingsFile()), nullptr, false), c.config);
    } catch (const CommandInputError& e) {
      EXPECT_FALSE(c.stored) << c.config.dump() << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("Destino de impresora no permitido"), std::string::npos) << e.what();
      EXPECT_EQ(readFile(settingsFile()), "anterior");
    }
  }
  EXPECT_EQ(readFile(dir.path() / "fuera" / "secret"), "intacto");
}

TEST_F(FileHardeningTest, TheRuleComesFromTheHostPaths) {
  const json file = {{"interface", "file:" + (printerDir() / "ticket.bin").string()}};
  const json port = {{"interface", "tcp://127.0.0.1:41234"}};
  HostPaths strict = paths;
  // A default rule has no file folder and no extra ports, so it refuses both destinations.
  strict.printerDestinations = {};
  EXPECT_THROW(writeJsonConfig(strict, file), CommandInputError);
  EXPECT_THROW(writeJsonConfig(strict, port), CommandInputError);
  EXPECT_NO_THROW(writeJsonConfig(paths, file));
  EXPECT_THROW(writeJsonConfig(paths, port), CommandInputError);
  // The rule is read from the HostPaths at each call: the port refused one line earlier is
  // accepted once it is added here.
  paths.printerDestinations.allowPort(41234);
  EXPECT_NO_THROW(writeJsonConfig(paths, port));
}

TEST_F(FileHardeningTest, ScreenshotsNeverFollowASymbolicLink) {
  const fs::path shots = paths.appDataDir / "screenshots";
  fs::create_directories(shots);
  fs::create_symlink(dir.path() / "fuera" / "secret", shots / "venta.png");
  try {
    saveScreenshotFromBase64(paths, screenshot("venta"));
    // Runs only if the save returned normally, which would mean that the link was followed.
    ADD_FAILURE() << "wrote through the link";
  } catch (const CommandError& e) {
    EXPECT_NE(std::string(e.what()).find("enlace simbólico"), std::string::npos) << e.what();
  }
  EXPECT_EQ(readFile(dir.path() / "fuera" / "secret"), "intacto");
  // The link itself must stay too: the command refuses and does not replace it with a picture.
  EXPECT_TRUE(fs::is_symlink(shots / "venta.png"));

  // The folder itself replaced by a link to somewhere else: refused, nothing written there.
  fs::remove_all(shots);
  // remove_all deletes the link inside shots, not the file it points to, so "secret" is still
  // there to be checked.
  fs::create_directory_symlink(dir.path() / "fuera", shots);
  EXPECT_THROW(saveScreenshotFromBase64(paths, screenshot("otra")), CommandError);
  EXPECT_THROW(getScreenshotsDir(paths), CommandError);
  EXPECT_FALSE(fs::exists(dir.path() / "fuera" / "otra.png"));
  EXPECT_EQ(readFile(dir.path() / "fuera" / "secret"), "intacto");

  // The user's downloads folder may be a link; the file in it is still not written through one.
  fs::create_directories(dir.path() / "real-downloads");
  // A linked folder is accepted for downloads, unlike the screenshots folder, and the eight
  // signature bytes arrive in the real one.
  fs::create_directory_symlink(dir.path() / "real-downloads", paths.downloadsDir);
  EXPECT_NO_THROW(saveScreenshotFromBase64(paths, screenshot("descarga", true)));
  EXPECT_EQ(readFile(dir.path() / "real-downloads" / "descarga.png").size(), 8u);
  // Only the last part of the path matters here: the folder link was accepted just before, yet a
  // link in the file's place is refused.
  fs::create_symlink(dir.path() / "fuera" / "secret", dir.path() / "real-downloads" / "trampa.png");
  EXPECT_THROW(saveScreenshotFromBase64(paths, screenshot("trampa", true)), CommandError);
  EXPECT_EQ(readFile(dir.path() / "fuera" / "secret"), "intacto");
}

TEST_F(FileHardeningTest, WrittenFilesAreForTheirOwnerOnlyWhateverTheUmask) {
  OpenUmask open;
  // The constructor made this folder with its own mode; removing it forces writeJsonConfig to
  // create it, so the mode seen is the one it sets.
  fs::remove_all(paths.appDataDir);
  writeJsonConfig(paths, {{"interface", "//COM1"}});
  EXPECT_EQ(modeOf(paths.appDataDir), 0700u);
  EXPECT_EQ(modeOf(settingsFile()), 0600u);
  EXPECT_EQ(saveScreenshotFromBase64(paths, screenshot("caja")), (paths.appDataDir / "screenshots" / "caja.png").string());
  EXPECT_EQ(modeOf(paths.appDataDir / "screenshots"), 0700u);
  EXPECT_EQ(modeOf(paths.appDataDir / "screenshots" / "caja.png"), 0600u);
  // Saving again replaces the picture and keeps the mode.
  ::chmod((paths.appDataDir / "screenshots" / "caja.png").c_str(), 0644);
  // A creation mode has no effect on a file that already exists, so the 0644 set above would stay
  // unless saving sets the mode or replaces the file.
  saveScreenshotFromBase64(paths, screenshot("caja"));
  EXPECT_EQ(modeOf(paths.appDataDir / "screenshots" / "caja.png"), 0600u);
}

TEST(DataFolderModes, AFreshStoreIsPrivateWhateverTheUmask) {
  TempDir dir;
  OpenUmask open;
  const fs::path app = dir.path() / "com.elvelmor.tpv";
  ::testing::internal::CaptureStdout();
  // Creates both the folder and the database. What it prints is captured and dropped to keep the
  // test output readable.
  auto state = openStore(app);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(modeOf(app), 0700u);
  EXPECT_EQ(modeOf(app / "tpv-velmor.db"), 0600u);
}

TEST(DataFolderModes, StartUpTightensAFolderLeftOpen) {
  TempDir dir;
  OpenUmask open;
  const fs::path app = dir.path() / "com.elvelmor.tpv";
  fs::create_directories(app / "screenshots");
  ::chmod(app.c_str(), 0755);
  ::chmod((app / "screenshots").c_str(), 0777);
  writeWithMode(dir.path() / "ajeno.png", "de otro", 0644);
  // The journal and WAL files hold pages of the database, so they need the same mode as the
  // database itself.
  const std::vector<std::string> files = {"tpv-velmor.db", "tpv-velmor.db-journal", "tpv-velmor.db-wal",
                                          "tpv-velmor.db-shm", "devices.json", "printerSettings.json",
                                          "screenshots/caja.png"};
  for (const auto& name : files) writeWithMode(app / name, "", 0666);
  // chmod follows links, so tightening each name without looking would change the mode of
  // ajeno.png, outside the folder.
  fs::create_symlink(dir.path() / "ajeno.png", app / "screenshots" / "enlace.png");
  tightenDataFolder(app);
  EXPECT_EQ(modeOf(app / "screenshots"), 0700u);
  for (const auto& name : files) EXPECT_EQ(modeOf(app / name), 0600u) << name;
  EXPECT_EQ(modeOf(dir.path() / "ajeno.png"), 0644u);  // a link's target is not the terminal's

  // Start-up does it, and the folder itself.
  ::chmod((app / "devices.json").c_str(), 0644);
  {
    ::testing::internal::CaptureStdout();
    // devices.json was opened up again just before, so its 0600 below comes from start-up and not
    // from the direct call above. SQLite takes the empty .db file as a new database.
    auto state = openStore(app);
    ::testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(modeOf(app), 0700u);
  EXPECT_EQ(modeOf(app / "devices.json"), 0600u);
}

}  // namespace
}  // namespace tpv::host
