#pragma once
// Failures of the printer tool, each tied to the exit code the caller sees.
#include <stdexcept>
#include <string>

namespace tpv::printer {

enum class ExitCode : int {
  Ok = 0,
  PrinterFailure = 1,  // unreachable, no answer, write failed
  Usage = 2,           // bad command line
  Config = 3,          // unreadable or invalid printerSettings.json
  Content = 4,         // the sequence names an image or QR that cannot be printed
};

class PrinterError : public std::runtime_error {
 public:
  PrinterError(ExitCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

}  // namespace tpv::printer
