/*
 * Drives the screenshot and printer-settings commands through a real Dispatcher over a temporary
 * directory, then checks the bytes on disk and the audit log. The fixture opens a store in a
 * folder of its own, signs in user 1 and sends that session's tokens with each command; the app
 * data and downloads folders do not exist until a command creates them. Results are compared with
 * the file system, so a refusal has to give its reason and also leave nothing behind. One table
 * test calls describePrinterChange directly, and the last test checks that the same wording
 * reaches the audit log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/db_state.h"
#include "host/dispatcher.h"
#include "printer_settings_audit.h"
#include "staff_test_support.h"
#include "test_support.h"

namespace tpv::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using store::testing::TempDir;

const std::string kPng = "data:image/png;base64,iVBORw0KGgo=";  // the 8-byte PNG signature

// Binary mode keeps the \r\n inside the PNG signature as it is on disk. A file that cannot be
// opened reads as an empty string, so a missing file shows up as a failed comparison, not as an
// exception.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A store of its own, apart from the folders under test, so the commands
// run signed in as the installation's administrador.
std::shared_ptr<DbState> storeWithStaff(const fs::path& folder) {
  // The folder has to exist before the database file is opened inside it.
  fs::create_directories(folder);
  auto state = std::make_shared<DbState>(store::Database::open(folder / "tpv-velmor.db"));
  // Has to run before testing::signIn, which logs in as user 1 with PIN 1234.
  createDefaultUsers(*state, testing::testInstallation(), testing::kTestPinIterations);
  return state;
}

class FileCommandsTest : public ::testing::Test {
 protected:
  FileCommandsTest() : appDir(dir.path() / "app"), downloads(dir.path() / "Descargas"),
                       dispatcher(storeWithStaff(dir.path() / "store"), HostPaths{appDir, downloads},
                                  testing::testStaff(std::make_shared<testing::TestClock>())),
                       admin(testing::signIn(dispatcher, 1, "1234")) {}

  CommandResult run(std::string_view command, const json& args) { return dispatcher.dispatch(command, args, admin); }

  // The name goes in without its extension; the command adds ".png", so "captura" ends up as
  // captura.png.
  CommandResult save(const std::string& filename, const std::string& data, bool toDownloads = false) {
    return run("save_screenshot_from_base64",
               {{"request", {{"filename", filename}, {"save_to_downloads", toDownloads}, {"image_data", data}}}});
  }

  // Construction follows this order: the paths are built from dir, the dispatcher from the paths,
  // and admin by signing in through the dispatcher. Moving a member up would use one that is not
  // built yet. Destruction runs backwards, so the dispatcher is gone before the temporary
  // directory is.
  TempDir dir;
  fs::path appDir, downloads;
  Dispatcher dispatcher;
  CallerTokens admin;
};

TEST_F(FileCommandsTest, ScreenshotsDirIsCreatedAndStable) {
  auto r1 = run("get_screenshots_dir", json::object());
  ASSERT_TRUE(r1.ok()) << r1.error;
  EXPECT_EQ(r1.value, (appDir / "screenshots").string());
  EXPECT_TRUE(fs::is_directory(appDir / "screenshots"));
  // The second call finds the folder already there, which must count as success and give the same
  // path.
  EXPECT_EQ(run("get_screenshots_dir", json::object()).value, r1.value);
}

TEST_F(FileCommandsTest, SavesOverwritesAndUsesDownloadsDirectly) {
  auto r = save("captura", kPng);
  ASSERT_TRUE(r.ok()) << r.error;
  auto file = appDir / "screenshots" / "captura.png";
  EXPECT_EQ(r.value, file.string());
  // The twelve base64 characters form three groups of four, nine bytes less one for the "=", which
  // gives these eight.
  EXPECT_EQ(readFile(file), std::string("\x89PNG\r\n\x1a\n", 8));

  // "QUJD" decodes to the three bytes ABC. They replace a file of eight bytes, so anything left
  // over from the first picture would show in the next comparison.
  ASSERT_TRUE(save("captura", "data:image/png;base64,QUJD").ok());
  EXPECT_EQ(readFile(file), "ABC");

  auto d = save("captura", kPng, true);
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_EQ(d.value, (downloads / "captura.png").string());
  EXPECT_TRUE(fs::exists(downloads / "captura.png"));
  // Downloads take the picture directly, while app data puts it in a screenshots subfolder.
  EXPECT_FALSE(fs::exists(downloads / "screenshots"));
}

TEST_F(FileCommandsTest, BadImagesAndFileNamesWriteNothing) {
  struct Case {
    std::string filename, data, error;
  };
  // The first five rows break the image and the others the name. In "iVBO*w0KGgo=" the "*" is
  // ASCII 42 at index 4, counted from zero after the prefix; "iVBORw0KGgo" has 11 characters, not
  // a multiple of four. The name with a NUL is built with its length, 3, because a plain literal
  // would end at "a" and be a valid name.
  const Case cases[] = {
      {"a", "data:image/jpeg;base64,/9j/4AAQ", "Formato de imagen inválido"},
      {"a", "iVBORw0KGgo=", "Formato de imagen inválido"},
      {"a", "data:image/png;base64", "Formato de imagen inválido"},
      {"a", "data:image/png;base64,iVBO*w0KGgo=", "Error decodificando base64: Invalid symbol 42, offset 4."},
      {"a", "data:image/png;base64,iVBORw0KGgo", "Error decodificando base64: Invalid input length"},
      {"", kPng, "Nombre de archivo inválido"},
      {".", kPng, "Nombre de archivo inválido"},
      {"..", kPng, "Nombre de archivo inválido"},
      {"../fuera", kPng, "Nombre de archivo inválido"},
      {"sub/captura", kPng, "Nombre de archivo inválido"},
      {"..\\fuera", kPng, "Nombre de archivo inválido"},
      {"/etc/passwd", kPng, "Nombre de archivo inválido"},
      {std::string("a\0b", 3), kPng, "Nombre de archivo inválido"},
      {"a\nGET /api/orders 200", kPng, "Nombre de archivo inválido"},
      {"captura\r", kPng, "Nombre de archivo inválido"},
      {"a\x1b[2J", kPng, "Nombre de archivo inválido"},
      {"a\x7f", kPng, "Nombre de archivo inválido"},
  };
  for (const auto& c : cases) {
    // Both destinations are tried because the checks must come before either folder is chosen or
    // created.
    for (bool toDownloads : {false, true}) {
      auto r = save(c.filename, c.data, toDownloads);
      // The caller's mistake, not this machine's: an argument error.
      EXPECT_EQ(r.status, CommandStatus::InvalidArgs) << c.filename << " " << c.data;
      EXPECT_EQ(r.error, c.error);
    }
  }
  // Not even the folders were created.
  EXPECT_FALSE(fs::exists(appDir));
  EXPECT_FALSE(fs::exists(downloads));
  // From the downloads folder "../fuera" would land exactly here. From app/screenshots it would
  // land in app, which the check on appDir covers.
  EXPECT_FALSE(fs::exists(dir.path() / "fuera.png"));
}

TEST_F(FileCommandsTest, UnwritableFolderReportsCause) {
  // A regular file stands where the folder should be, so creating the directory fails whatever
  // permissions the user running the tests has.
  std::ofstream(dir.path() / "archivo") << "x";
  // The store gets a folder of its own that works, so sign-in succeeds and only the commands'
  // folders are broken.
  Dispatcher d(storeWithStaff(dir.path() / "store2"), HostPaths{dir.path() / "archivo", dir.path() / "archivo"},
               testing::testStaff(std::make_shared<testing::TestClock>()));
  const CallerTokens signedIn = testing::signIn(d, 1, "1234");
  auto r = d.dispatch("save_screenshot_from_base64",
                      {{"request", {{"filename", "a"}, {"save_to_downloads", true}, {"image_data", kPng}}}}, signedIn);
  // rfind with position 0 tests for a prefix. The rest of the message is the system's own cause,
  // which varies between platforms, so it is only printed on failure.
  EXPECT_EQ(r.error.rfind("Error creando directorio: ", 0), 0u) << r.error;
  auto c = d.dispatch("write_json_config", {{"config", 1}}, signedIn);
  EXPECT_EQ(c.error.rfind("Failed to create app directory: ", 0), 0u) << c.error;
  EXPECT_EQ(d.dispatch("get_screenshots_dir", json::object(), signedIn)
                .error.rfind("Error creando directorio screenshots: ", 0),
            0u);
}

TEST_F(FileCommandsTest, WriteJsonConfigIsCompact) {
  auto r = run("write_json_config", {{"config", 42}});
  ASSERT_TRUE(r.ok()) << r.error;
  auto file = appDir / "printerSettings.json";
  EXPECT_EQ(r.value, "Configuration saved to: " + file.string());
  EXPECT_EQ(readFile(file), "42");
  ASSERT_TRUE(run("write_json_config", {{"config", {{"width", 48}, {"name", "Épson"}}}}).ok());
  EXPECT_EQ(readFile(file), R"({"name":"Épson","width":48})");
  EXPECT_EQ(run("write_json_config", json::object()).status, CommandStatus::InvalidArgs);
}

// A merge patch replaces the keys it names and goes into nested objects, so a new timeout leaves
// other options alone. The base is taken by value and the caller's copy stays unchanged.
json patched(json base, const json& patch) {
  base.merge_patch(patch);
  return base;
}

TEST(PrinterSettingsAudit, AChangeReadsAsTheSettingsScreenNamesIt) {
  const json was = {{"type", "epson"}, {"interface", "tcp://127.0.0.1:9100"}, {"characterSet", "PC858_EURO"},
                    {"options", {{"timeout", 3000}}}};
  // The before and after values may be null, an object or an object serialised as text, and all
  // three must be understood. Fields come in the description's own order, not in key order: "type"
  // is named ahead of "removeSpecialCharacters". A change in a field without a label gives the
  // bare heading, and no change gives an empty string.
  const struct {
    const char* what;
    json before, after;
    const char* expected;
  } cases[] = {
      {"nothing changed", was, was, ""},
      {"the address", was, patched(was, {{"interface", "tcp://127.0.0.1:9101"}}),
       "Ajustes de impresión cambiados: impresora tcp://127.0.0.1:9100 → tcp://127.0.0.1:9101"},
      {"two fields and the timeout", was,
       patched(was, {{"type", "star"}, {"removeSpecialCharacters", true}, {"options", {{"timeout", 5000}}}}),
       "Ajustes de impresión cambiados: modelo epson → star, quitar caracteres especiales (sin indicar) → sí, "
       "tiempo de espera 3000 → 5000 ms"},
      {"the first options ever", nullptr, json{{"interface", "//COM3"}},
       "Ajustes de impresión cambiados: impresora (sin indicar) → //COM3"},
      {"options sent as text", was.dump(), patched(was, {{"characterSet", "PC852_LATIN2"}}).dump(),
       "Ajustes de impresión cambiados: juego de caracteres PC858_EURO → PC852_LATIN2"},
      {"only a field the screen does not show", was, patched(was, {{"width", 48}}),
       "Ajustes de impresión cambiados"},
  };
  for (const auto& c : cases) EXPECT_EQ(describePrinterChange(c.before, c.after), c.expected) << c.what;
}

TEST_F(FileCommandsTest, SavedPrinterSettingsLeaveOneAuditEntryPerChange) {
  const auto entries = [&] {
    auto r = run("get_audit_logs", {{"filter", {{"operationType", "settings_change"}}}});
    EXPECT_TRUE(r.ok()) << r.error;
    return r.valueJson();
  };
  const json options = {{"type", "epson"}, {"interface", "tcp://127.0.0.1:9100"}};
  ASSERT_TRUE(run("write_json_config", {{"config", options}}).ok());
  ASSERT_TRUE(run("write_json_config", {{"config", options}}).ok());  // the same again: no change
  ASSERT_TRUE(run("write_json_config", {{"config", patched(options, {{"type", "star"}})}}).ok());
  const json written = entries();
  // Three writes but two entries: the second one stored equal options, and an empty description
  // leaves no entry.
  ASSERT_EQ(written.size(), 2u);
  // Newest first.
  EXPECT_EQ(written[0]["operationDetails"], "Ajustes de impresión cambiados: modelo epson → star");
  // No settings file existed before the first write, so both old values read "(sin indicar)".
  EXPECT_EQ(written[1]["operationDetails"],
            "Ajustes de impresión cambiados: impresora (sin indicar) → tcp://127.0.0.1:9100, modelo (sin indicar) → epson");
  EXPECT_EQ(written[0]["entityType"], "settings");
  EXPECT_FALSE(written[0]["userName"].get<std::string>().empty());
}

}  // namespace
}  // namespace tpv::host
