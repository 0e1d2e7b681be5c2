/*
 * Checks the rule that decides where a print job may go: printer devices, files under one
 * configured folder, or TCP printers on permitted ports. The fixture builds a real directory tree
 * with links crossing the folder's edge in both directions, and the tests hand interface strings
 * to the rule and examine the verdict. An allowed file or device carries its resolved path, and a
 * refusal carries a message. The rule can also be written out as command-line options, and a copy
 * rebuilt from them must decide alike.
 */
#include "common/printer_destination.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace tpv::common {
namespace {

namespace fs = std::filesystem;

// A folder the printer may write into, a folder beside it that it may not,
// and links planted between them.
class PrinterDestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tpv-printer-rule-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer and leaves the real folder
    // name in pattern.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    // The temporary directory may itself be reached through a link. With a canonical root,
    // resolved paths can be compared exactly with dir() and outside().
    root_ = fs::canonical(pattern);
    fs::create_directories(dir() / "sub");
    fs::create_directories(outside());
    std::ofstream(outside() / "secret") << "x";
    std::ofstream(dir() / "real.bin") << "";
    fs::create_symlink(outside() / "secret", dir() / "escape");
    // Opening this link for writing would create "not-yet" outside the folder, so a target that
    // does not exist must be refused as well.
    fs::create_symlink(outside() / "not-yet", dir() / "dangling");
    // A link in the middle of a path: "etc/passwd" under the folder looks inside by its text but
    // names /etc/passwd.
    fs::create_symlink("/etc", dir() / "etc");
    fs::create_symlink(dir() / "real.bin", dir() / "alias");
    // The opposite direction: the name lies outside, but the file it leads to is inside, so it is
    // allowed. The target decides, not the spelling.
    fs::create_symlink(dir() / "real.bin", outside() / "into-folder");
    fs::create_symlink(outside(), dir() / "sub" / "up");
    rule_.setFileDir(dir());
  }
  // remove_all deletes links without following them, so the real /etc is not touched.
  void TearDown() override { fs::remove_all(root_); }

  fs::path dir() const { return root_ / "impresora"; }
  fs::path outside() const { return root_ / "fuera"; }

  fs::path root_;
  PrinterDestinationRule rule_;
};

TEST_F(PrinterDestinationTest, PathsReachOnlyPrinterDevicesAndTheFolder) {
  const std::string d = dir().string();
  const struct {
    std::string interface;
    bool allowed;
    // Compared only when the row is allowed; in refused rows the value is not looked at.
    bool insideFileDir;
  } cases[] = {
      {"file:" + d + "/ticket.bin", true, true},
      {"file://" + d + "/ticket.bin", true, true},
      {d + "/ticket.bin", true, true},
      {"file:" + d + "/sub/ticket.bin", true, true},
      {"file:" + d + "/no-such-folder/ticket.bin", true, true},  // inside; opening it fails later
      {"file:" + d + "/alias", true, true},                      // a link that stays inside
      {"file:" + outside().string() + "/into-folder", true, true},
      {"file:" + d + "/./ticket.bin", true, true},
      {"file:" + d + "/sub/../ticket.bin", false, false},
      {"file:" + d + "/../fuera/secret", false, false},
      {"file:" + outside().string() + "/secret", false, false},
      {"file:" + d + "/escape", false, false},
      {"file:" + d + "/dangling", false, false},
      {"file:" + d + "/etc/passwd", false, false},
      {"file:" + d + "/sub/up/secret", false, false},
      {"file:" + d, false, false},
      {"file:" + d + "/", false, false},
      {"file:ticket.bin", false, false},
      {"file:/etc/passwd", false, false},
      {"/etc/cron.d/x", false, false},
      {"/dev/null", false, false},
      {"/dev/sda", false, false},
      {"/dev/usb/lp", false, false},
      {"/dev/ttyS0x", false, false},
      {"/dev/usb/lp0/../../../etc/passwd", false, false},
      {"/dev/usb/lp0", true, false},
      {"file:/dev/usb/lp1", true, false},
      {"/dev/lp0", true, false},
      {"/dev/ttyUSB0", true, false},
      {"/dev/ttyACM12", true, false},
      {"/dev/rfcomm0", true, false},
      {"COM3", true, false},
      {"//COM12", true, false},
  };
  for (const auto& c : cases) {
    const auto verdict = rule_.check(c.interface);
    EXPECT_EQ(verdict.allowed(), c.allowed) << c.interface << ": " << verdict.refusal.value_or("");
    if (verdict.allowed()) {
      EXPECT_EQ(verdict.insideFileDir, c.insideFileDir) << c.interface;
      EXPECT_FALSE(fs::is_symlink(verdict.resolvedPath)) << c.interface << " -> " << verdict.resolvedPath;
    } else {
      EXPECT_NE(verdict.refusal->find("no permitido"), std::string::npos) << *verdict.refusal;
    }
  }
  EXPECT_EQ(rule_.check("file:" + d + "/alias").resolvedPath, dir() / "real.bin");
  // COM ports count from 1 and ttyS devices from 0, so COM3 becomes ttyS2.
  EXPECT_EQ(rule_.check("COM3").resolvedPath, "/dev/ttyS2");
}

TEST_F(PrinterDestinationTest, RefusalsSayWhy) {
  const struct {
    std::string interface;
    std::string mentions;
  } cases[] = {
      {"file:" + dir().string() + "/../x", "\"..\""},
      {"file:" + dir().string() + "/escape", (outside() / "secret").string()},
      {"file:" + dir().string() + "/dangling", "enlace simbólico roto"},
      {"file:/etc/passwd", dir().string()},
      {"file:x.bin", "absoluta"},
      {"tcp://10.0.0.5:22", "9100-9109"},
      {"lpt1", "lpt1"},
  };
  for (const auto& c : cases) {
    const auto verdict = rule_.check(c.interface);
    // Must be an ASSERT: the next line dereferences the refusal, which is empty when the verdict
    // is allowed.
    ASSERT_FALSE(verdict.allowed()) << c.interface;
    // The message has to point at the cause, for instance the link's real target for "escape", or
    // the permitted port range for port 22.
    EXPECT_NE(verdict.refusal->find(c.mentions), std::string::npos) << *verdict.refusal;
  }
  // Without a folder, files are refused and the option that allows them is named.
  const auto noFolder = PrinterDestinationRule().check("file:" + dir().string() + "/ticket.bin");
  ASSERT_FALSE(noFolder.allowed());
  EXPECT_NE(noFolder.refusal->find("--printer-file-dir"), std::string::npos) << *noFolder.refusal;
}

TEST(PrinterDestination, NetworkPrintersOnlyOnPrinterPortsAndTheNamedOnes) {
  // Network printers need no folder to be set. A missing port is accepted, and the range includes
  // both ends: 9100 and 9109 pass, 9099 and 9110 do not. Loopback gets no exception, so a job
  // cannot be aimed at a local service on port 3000.
  PrinterDestinationRule rule;
  const struct {
    const char* interface;
    bool allowed;
  } cases[] = {
      {"tcp://192.168.1.50", true},       {"tcp://192.168.1.50:9100", true}, {"tcp://impresora:9109", true},
      {"tcp://[fd00::5]:9105", true},     {"tcp://192.168.1.50:9110", false}, {"tcp://192.168.1.50:9099", false},
      {"tcp://127.0.0.1:22", false},      {"tcp://[::1]:25", false},          {"tcp://127.0.0.1:3000", false},
      {"tcp://127.0.0.1:41234", false},
  };
  for (const auto& c : cases) EXPECT_EQ(rule.check(c.interface).allowed(), c.allowed) << c.interface;
  // Adds a single port, not a range: 41234 is refused in the table above and accepted from here
  // on, while 41235 stays refused.
  rule.allowPort(41234);
  EXPECT_TRUE(rule.check("tcp://127.0.0.1:41234").allowed());
  EXPECT_FALSE(rule.check("tcp://127.0.0.1:41235").allowed());
}

TEST_F(PrinterDestinationTest, TheRuleTravelsToTheToolAsOptions) {
  rule_.allowPort(41234);
  const auto args = rule_.toolArguments();
  ASSERT_EQ(args, (std::vector<std::string>{"--printer-file-dir", dir().string(), "--printer-port", "41234"}));
  PrinterDestinationRule copy;
  // Arguments come as name and value pairs, hence the step of two; the bound keeps args[i + 1] in
  // range.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    ASSERT_TRUE(PrinterDestinationRule::isOption(args[i]));
    // applyOption returns the error text, so an empty optional means the value was accepted.
    EXPECT_FALSE(copy.applyOption(args[i], args[i + 1])) << args[i];
  }
  for (const std::string& interface :
       std::vector<std::string>{"tcp://127.0.0.1:41234", "file:" + dir().string() + "/t.bin", "file:/etc/x"})
    EXPECT_EQ(copy.check(interface).allowed(), rule_.check(interface).allowed()) << interface;

  PrinterDestinationRule bad;
  for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
           {"--printer-port", "abc"}, {"--printer-port", "0"}, {"--printer-port", "70000"},
           {"--printer-file-dir", (root_ / "missing").string()}, {"--printer-file-dir", (outside() / "secret").string()}}) {
    const auto error = bad.applyOption(option, value);
    ASSERT_TRUE(error) << option << " " << value;
    EXPECT_NE(error->find(value), std::string::npos) << *error;
  }
  // A refused value must leave the rule as it was: after five failures there is still nothing to
  // pass on.
  EXPECT_TRUE(bad.toolArguments().empty());
}

TEST_F(PrinterDestinationTest, AFolderGivenThroughALinkIsResolvedOnce) {
  fs::create_symlink(dir(), root_ / "link-to-folder");
  PrinterDestinationRule rule;
  rule.setFileDir(root_ / "link-to-folder");
  // The folder is stored as the link's target. Files named through the link or directly then
  // resolve to the same place, and both spellings are allowed.
  EXPECT_EQ(rule.fileDir(), dir());
  EXPECT_TRUE(rule.check("file:" + (root_ / "link-to-folder" / "t.bin").string()).allowed());
  EXPECT_TRUE(rule.check("file:" + (dir() / "t.bin").string()).allowed());
}

}  // namespace
}  // namespace tpv::common
