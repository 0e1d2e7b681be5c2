#pragma once
// Where the bytes go: a network printer, a serial port, a printer device
// file, or a plain file for previews and tests.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/printer_destination.h"
#include "config.h"

namespace tpv::printer {

using PrinterAddress = common::PrinterAddress;

// "tcp://host[:port]", "tcp://[v6]:port", "file:PATH", "//COMn" or "COMn"
// (mapped to /dev/ttyS<n-1>) or an absolute device path.
// Throws PrinterError(ExitCode::Config) for anything else.
PrinterAddress parseAddress(std::string_view text);
std::string describe(const PrinterAddress& address);
// The printer as staff know it, for the failure sentences: "192.168.1.50:9100"
// or the device or file path.
std::string placeOf(const PrinterAddress& address);

// Throws PrinterError(ExitCode::Config) with the reason when the config's
// destinations rule refuses its interface.
common::PrinterDestinationRule::Verdict checkDestination(const PrinterConfig& config);

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends everything or throws PrinterError(ExitCode::PrinterFailure).
  virtual void write(std::string_view bytes) = 0;
  // Sends a status request and waits for the first answer byte until the
  // deadline. Returns the answer, or empty when the printer stayed silent.
  virtual std::string query(std::string_view request) = 0;
};

// Opens the connection (connect time-out = config timeout), only where the
// config's destinations rule allows; files and devices are opened without
// following a symbolic link. Throws PrinterError(ExitCode::Config) for a
// refused destination, PrinterError(ExitCode::PrinterFailure) with the reason
// when it cannot be reached.
std::unique_ptr<Transport> openTransport(const PrinterConfig& config);

}  // namespace tpv::printer
