#pragma once
// Failures of the printer tool, each tied to the exit code the caller sees
// and to a reason code the screens match on.
#include <stdexcept>
#include <string>

#include "failure_reason.h"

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
      : std::runtime_error(message), code_(code), reason_(reasonFor(code)) {}
  PrinterError(FailureReason reason, const std::string& message)
      : std::runtime_error(message), code_(ExitCode::PrinterFailure), reason_(reason) {}
  ExitCode code() const { return code_; }
  FailureReason reason() const { return reason_; }
  // The line the tool prints for this failure: "Error [CODE]: text".
  std::string line() const { return failureLine(reason_, what()); }

 private:
  static FailureReason reasonFor(ExitCode code) {
    switch (code) {
      case ExitCode::Usage: return FailureReason::Usage;
      case ExitCode::Config: return FailureReason::Config;
      case ExitCode::Content: return FailureReason::Content;
      default: return FailureReason::SystemError;
    }
  }

  ExitCode code_;
  FailureReason reason_;
};

}  // namespace tpv::printer
