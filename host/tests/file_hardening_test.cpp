// The file commands against hostile input: printer options naming a place
// the printer must not reach.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "file_commands.h"
#include "test_support.h"

namespace tpv::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using store::testing::TempDir;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FileHardeningTest : public ::testing::Test {
 protected:
  FileHardeningTest() {
    fs::create_directories(printerDir());
    fs::create_directories(dir.path() / "fuera");
    std::ofstream(dir.path() / "fuera" / "secret") << "intacto";
    fs::create_symlink(dir.path() / "fuera" / "secret", printerDir() / "escape");
    paths.appDataDir = dir.path() / "app";
    paths.downloadsDir = dir.path() / "Descargas";
    paths.printerDestinations.setFileDir(printerDir());
    fs::create_directories(paths.appDataDir);
  }

  fs::path printerDir() const { return dir.path() / "impresora"; }
  fs::path settingsFile() const { return paths.appDataDir / "printerSettings.json"; }

  TempDir dir;
  HostPaths paths;
};

TEST_F(FileHardeningTest, PrinterOptionsNamingAForbiddenDestinationAreRefusedAndNotStored) {
  const std::string folder = printerDir().string();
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
    std::ofstream(settingsFile()) << "anterior";
    try {
      writeJsonConfig(paths, c.config);
      EXPECT_TRUE(c.stored) << "stored " << c.config.dump();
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
  strict.printerDestinations = {};
  EXPECT_THROW(writeJsonConfig(strict, file), CommandInputError);
  EXPECT_THROW(writeJsonConfig(strict, port), CommandInputError);
  EXPECT_NO_THROW(writeJsonConfig(paths, file));
  EXPECT_THROW(writeJsonConfig(paths, port), CommandInputError);
  paths.printerDestinations.allowPort(41234);
  EXPECT_NO_THROW(writeJsonConfig(paths, port));
}

}  // namespace
}  // namespace tpv::host
