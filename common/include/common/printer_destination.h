// Where a printer setting may send the ticket bytes. The printer options are
// written by whoever reaches the settings screen (a tablet too), and the
// printer tool runs with the rights of the terminal's user, so an "interface"
// must not become a way to write any file or call any port of the network:
//
// - a path (`file:PATH`, `/dev/...`, `COMn`) only to a printer device node
//   (/dev/usb/lp*, /dev/lp*, /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*,
//   /dev/rfcomm*) or into the one folder named at start
//   (--printer-file-dir); `..` is refused and symbolic links are followed
//   only to judge where they lead;
// - `tcp://HOST:PORT` only to the printer ports 9100-9109 and those named
//   at start (--printer-port, repeatable).
//
// This is the one rule: thermal-printer-cli applies it before it opens
// anything, and the dispatcher's write_json_config before it stores options.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tpv::common {

struct PrinterAddress {
  enum class Kind { Tcp, Device, File };
  Kind kind = Kind::Tcp;
  std::string host;  // Tcp
  int port = 9100;   // Tcp
  std::string path;  // Device and File
};

// An interface text that is no printer address; what() is the Spanish reason,
// naming the text.
struct PrinterAddressError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "tcp://host[:port]", "tcp://[v6]:port", "file:PATH", "//COMn" or "COMn"
// (mapped to /dev/ttyS<n-1>) or an absolute device path.
PrinterAddress parsePrinterAddress(std::string_view text);
std::string describePrinterAddress(const PrinterAddress& address);

// True for a printer device node's path (/dev/usb/lp0, /dev/ttyUSB1, ...).
bool isPrinterDevicePath(const std::filesystem::path& path);

class PrinterDestinationRule {
 public:
  static constexpr int kFirstPrinterPort = 9100;
  static constexpr int kLastPrinterPort = 9109;
  // The options naming the folder and the extra ports, the same for
  // tpv-server and thermal-printer-cli.
  static constexpr std::string_view kFileDirOption = "--printer-file-dir";
  static constexpr std::string_view kPortOption = "--printer-port";

  static bool isOption(std::string_view arg) { return arg == kFileDirOption || arg == kPortOption; }

  // Applies one of the two options; the Spanish reason when its value is not
  // usable (a folder that does not exist, a port that is no port).
  std::optional<std::string> applyOption(std::string_view option, const std::string& value);

  // Throws std::invalid_argument (Spanish) unless `dir` is an existing folder.
  void setFileDir(const std::filesystem::path& dir);
  void allowPort(int port);

  // The folder as resolved at start (no symbolic link in it).
  const std::optional<std::filesystem::path>& fileDir() const { return fileDir_; }

  // The options that hand this rule on to thermal-printer-cli.
  std::vector<std::string> toolArguments() const;

  struct Verdict {
    std::optional<std::string> refusal;  // why not, in Spanish; empty when allowed
    // Paths: the destination with every symbolic link resolved, to be opened
    // without following any link.
    std::filesystem::path resolvedPath;
    bool insideFileDir = false;  // else a printer device node

    bool allowed() const { return !refusal.has_value(); }
  };

  Verdict check(const PrinterAddress& address) const;
  // Parses first; an unreadable interface is refused with the parser's reason.
  Verdict check(std::string_view interfaceText) const;

 private:
  Verdict checkPath(const std::string& path) const;

  std::optional<std::filesystem::path> fileDir_;
  std::vector<int> extraPorts_;
};

}  // namespace tpv::common
