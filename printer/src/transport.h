#pragma once
// Where the bytes go: a network printer, a serial port, a printer device
// file, or a plain file for previews and tests.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "config.h"

namespace tpv::printer {

struct PrinterAddress {
  enum class Kind { Tcp, Device, File } kind;
  std::string host;  // Tcp
  int port = 9100;   // Tcp
  std::string path;  // Device and File
};

// "tcp://host[:port]", "tcp://[v6]:port", "file:PATH", "//COMn" or "COMn"
// (mapped to /dev/ttyS<n-1>) or an absolute device path.
// Throws PrinterError(ExitCode::Config) for anything else.
PrinterAddress parseAddress(std::string_view text);
std::string describe(const PrinterAddress& address);

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends everything or throws PrinterError(ExitCode::PrinterFailure).
  virtual void write(std::string_view bytes) = 0;
  // Sends a status request and waits for the first answer byte until the
  // deadline. Returns the answer, or empty when the printer stayed silent.
  virtual std::string query(std::string_view request) = 0;
};

// Opens the connection (connect time-out = config timeout).
// Throws PrinterError(ExitCode::PrinterFailure) with the reason.
std::unique_ptr<Transport> openTransport(const PrinterConfig& config);

}  // namespace tpv::printer
