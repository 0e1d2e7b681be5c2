#pragma once
// Why the printer could not be used, as a stable code the callers match on
// and a sentence in Spanish the staff can act on ("añada el usuario al
// grupo lp", "conexión rechazada"), instead of the system's English text.
#include <string>
#include <string_view>

namespace tpv::printer {

enum class FailureReason {
  ConnectionRefused,  // nothing listens at the printer's address and port
  TimedOut,           // the address did not answer the connection in time
  HostUnreachable,    // no route to the address
  HostNotFound,       // the printer's name does not resolve
  DeviceMissing,      // no such device file (unplugged, wrong path)
  PermissionDenied,   // the device exists but this user may not open it
  DeviceBusy,         // another program holds the device
  NoAnswer,           // connected, but the status request got no answer
  WriteTimedOut,      // the printer stopped taking bytes
  ConnectionLost,     // the printer closed the connection while sending
  PaperOut,
  CoverOpen,
  Offline,            // answered, but says it cannot print (other cause)
  SystemError,        // any other system error, named by its errno
  Config,             // printerSettings.json unreadable, invalid or refused
  Usage,              // bad command line
  Content,            // a picture or QR in the ticket that cannot be printed
};

// The stable name callers match on, e.g. "CONNECTION_REFUSED".
std::string_view reasonCode(FailureReason reason);

// The reason for an errno from connecting to or opening the printer.
FailureReason reasonForErrno(int error);

// The Spanish sentence for a reason. `target` names the printer (address or
// device path); `systemError` is the errno behind SystemError; `timeoutMs`
// the configured wait for the time-out reasons.
std::string reasonText(FailureReason reason, std::string_view target, int systemError = 0, long timeoutMs = 0);

// "Error [CODE]: text", the one line the tool prints for every failure so
// tpv-server and the desktop host can pass it on to the screen unchanged.
std::string failureLine(FailureReason reason, std::string_view text);

}  // namespace tpv::printer
