/*
 * Translates printer failures into the two forms callers need: a fixed code to match on and a
 * Spanish sentence to show. A system error number is first mapped to a reason; that reason then
 * selects the sentence, filled in with the target, the wait or the errno name, and the final line
 * joins code and text. The functions keep no state, so they can be called in any order.
 */
#include "failure_reason.h"

#include <cerrno>
#include <cstring>

namespace tpv::printer {

// Callers compare these strings, so changing one breaks them even though everything still
// compiles. The return after the switch covers a value outside the enum.
std::string_view reasonCode(FailureReason reason) {
  switch (reason) {
    case FailureReason::ConnectionRefused: return "CONNECTION_REFUSED";
    case FailureReason::TimedOut: return "TIMED_OUT";
    case FailureReason::HostUnreachable: return "HOST_UNREACHABLE";
    case FailureReason::HostNotFound: return "HOST_NOT_FOUND";
    case FailureReason::DeviceMissing: return "DEVICE_MISSING";
    case FailureReason::PermissionDenied: return "PERMISSION_DENIED";
    case FailureReason::DeviceBusy: return "DEVICE_BUSY";
    case FailureReason::NoAnswer: return "NO_ANSWER";
    case FailureReason::WriteTimedOut: return "WRITE_TIMED_OUT";
    case FailureReason::ConnectionLost: return "CONNECTION_LOST";
    case FailureReason::PaperOut: return "PAPER_OUT";
    case FailureReason::CoverOpen: return "COVER_OPEN";
    case FailureReason::Offline: return "OFFLINE";
    case FailureReason::SystemError: return "SYSTEM_ERROR";
    case FailureReason::Config: return "CONFIG";
    case FailureReason::Usage: return "USAGE";
    case FailureReason::Content: return "CONTENT";
  }
  return "SYSTEM_ERROR";
}

// Several errnos share a reason when the remedy is the same. Reasons such as HostNotFound,
// NoAnswer or PaperOut never come from here; the caller has to choose them itself. Zero and
// unlisted numbers become SystemError.
FailureReason reasonForErrno(int error) {
  switch (error) {
    case ECONNREFUSED: return FailureReason::ConnectionRefused;
    case ETIMEDOUT: return FailureReason::TimedOut;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN: return FailureReason::HostUnreachable;
    // ENXIO: the device file is there but no printer behind it; ENODEV: not a device at all.
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR: return FailureReason::DeviceMissing;
    case EACCES:
    case EPERM:
    case EROFS: return FailureReason::PermissionDenied;
    case EBUSY: return FailureReason::DeviceBusy;
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED: return FailureReason::ConnectionLost;
    default: return FailureReason::SystemError;
  }
}

namespace {

// Serial lines belong to the dialout group on Debian; printer devices to lp.
std::string_view groupFor(std::string_view device) {
  // For example /dev/ttyUSB0 gives dialout and /dev/usb/lp0 gives lp.
  return device.starts_with("/dev/tty") ? "dialout" : "lp";
}

std::string errnoName(int error) {
  // strerrorname_np is a glibc extension that returns the symbolic name, such as "EIO", whatever
  // the locale, and null for a number it does not know. Zero skips the call and prints as "error
  // 0".
  const char* name = error ? ::strerrorname_np(error) : nullptr;
  return name ? name : "error " + std::to_string(error);
}

}  // namespace

// systemError is used only for SystemError, and timeoutMs only for the three time-out reasons;
// elsewhere both are ignored.
std::string reasonText(FailureReason reason, std::string_view target, int systemError, long timeoutMs) {
  const std::string where(target);
  // A leading slash marks a device path. Network targets lack it and so get no advice about
  // groups.
  const bool device = target.starts_with("/");
  // Starts with its own space so it can follow "tiempo de espera" directly: 3000 gives "tiempo de
  // espera 3000 ms agotado", and zero or less gives "tiempo de espera agotado".
  const std::string wait = timeoutMs > 0 ? " " + std::to_string(timeoutMs) + " ms" : "";
  switch (reason) {
    case FailureReason::ConnectionRefused:
      return "No hay conexión con la impresora en " + where + " (conexión rechazada)";
    case FailureReason::TimedOut:
      return "No hay conexión con la impresora en " + where + " (no contesta; tiempo de espera" + wait + " agotado)";
    case FailureReason::HostUnreachable:
      return "No hay conexión con la impresora en " + where + " (la red no llega a esa dirección)";
    case FailureReason::HostNotFound:
      return "No se encuentra la impresora " + where + " (nombre desconocido en la red)";
    case FailureReason::DeviceMissing:
      return "No se encuentra el dispositivo " + where;
    case FailureReason::PermissionDenied:
      if (device) return "Sin permiso para usar " + where + " (añada el usuario al grupo " + std::string(groupFor(target)) + ")";
      return "Sin permiso para escribir en " + where;
    case FailureReason::DeviceBusy:
      return "El dispositivo " + where + " está ocupado por otro programa";
    case FailureReason::NoAnswer:
      return "La impresora " + where + " no responde (tiempo de espera" + wait + " agotado)";
    case FailureReason::WriteTimedOut:
      return "La impresora " + where + " no acepta datos (tiempo de espera" + wait + " agotado)";
    case FailureReason::ConnectionLost:
      return "Se cortó la conexión con la impresora " + where + " durante el envío";
    case FailureReason::PaperOut:
      return "La impresora no tiene papel";
    case FailureReason::CoverOpen:
      return "La impresora tiene la tapa abierta";
    case FailureReason::Offline:
      return "La impresora " + where + " no está lista para imprimir";
    case FailureReason::SystemError:
      return "No se pudo usar la impresora " + where + " (error del sistema " + errnoName(systemError) + ")";
    // These three have no fixed sentence, because their text is written where the error is raised.
    // The target comes back unchanged.
    case FailureReason::Config:
    case FailureReason::Usage:
    case FailureReason::Content:
      break;
  }
  return where;
}

// PaperOut with its sentence gives "Error [PAPER_OUT]: La impresora no tiene papel". The text is
// not altered, so it must already be a single line for the result to be one.
std::string failureLine(FailureReason reason, std::string_view text) {
  return "Error [" + std::string(reasonCode(reason)) + "]: " + std::string(text);
}

}  // namespace tpv::printer
