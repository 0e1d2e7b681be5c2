// The reason the tool gives for each way a printer cannot be used: the
// stable code the screens match on and the Spanish sentence they show.
#include <gtest/gtest.h>

#include <cerrno>

#include "failure_reason.h"
#include "printer_status.h"

namespace tpv::printer {
namespace {

TEST(FailureReason, EachSystemErrorBecomesItsCodeAndSpanishSentence) {
  // Several errno values share one code, such as ENOENT, ENXIO and ENODEV. The target matters too:
  // EACCES gives a different group for a serial line than for a USB printer device.
  const struct {
    int error;
    const char* target;
    const char* code;
    const char* text;
  } cases[] = {
      {ECONNREFUSED, "192.168.1.50:9100", "CONNECTION_REFUSED",
       "No hay conexión con la impresora en 192.168.1.50:9100 (conexión rechazada)"},
      {ETIMEDOUT, "192.168.1.50:9100", "TIMED_OUT",
       "No hay conexión con la impresora en 192.168.1.50:9100 (no contesta; tiempo de espera agotado)"},
      {EHOSTUNREACH, "10.0.0.9:9100", "HOST_UNREACHABLE",
       "No hay conexión con la impresora en 10.0.0.9:9100 (la red no llega a esa dirección)"},
      {ENETUNREACH, "10.0.0.9:9100", "HOST_UNREACHABLE",
       "No hay conexión con la impresora en 10.0.0.9:9100 (la red no llega a esa dirección)"},
      {ENOENT, "/dev/usb/lp0", "DEVICE_MISSING", "No se encuentra el dispositivo /dev/usb/lp0"},
      {ENXIO, "/dev/usb/lp0", "DEVICE_MISSING", "No se encuentra el dispositivo /dev/usb/lp0"},
      {ENODEV, "/dev/usb/lp0", "DEVICE_MISSING", "No se encuentra el dispositivo /dev/usb/lp0"},
      {EACCES, "/dev/usb/lp0", "PERMISSION_DENIED", "Sin permiso para usar /dev/usb/lp0 (añada el usuario al grupo lp)"},
      {EPERM, "/dev/usb/lp0", "PERMISSION_DENIED", "Sin permiso para usar /dev/usb/lp0 (añada el usuario al grupo lp)"},
      // Serial lines belong to dialout, not lp.
      {EACCES, "/dev/ttyUSB0", "PERMISSION_DENIED", "Sin permiso para usar /dev/ttyUSB0 (añada el usuario al grupo dialout)"},
      {EBUSY, "/dev/usb/lp0", "DEVICE_BUSY", "El dispositivo /dev/usb/lp0 está ocupado por otro programa"},
      {EPIPE, "192.168.1.50:9100", "CONNECTION_LOST", "Se cortó la conexión con la impresora 192.168.1.50:9100 durante el envío"},
      {ECONNRESET, "192.168.1.50:9100", "CONNECTION_LOST", "Se cortó la conexión con la impresora 192.168.1.50:9100 durante el envío"},
      // Anything else is named by its errno, not by the system's English text.
      {EIO, "/dev/usb/lp0", "SYSTEM_ERROR", "No se pudo usar la impresora /dev/usb/lp0 (error del sistema EIO)"},
  };
  for (const auto& c : cases) {
    const FailureReason reason = reasonForErrno(c.error);
    EXPECT_EQ(reasonCode(reason), c.code) << c.error;
    // The errno is passed again because the reason alone no longer holds it: the SYSTEM_ERROR
    // sentence needs it to print "EIO". No wait is given here, so the time-out sentence carries no
    // milliseconds.
    EXPECT_EQ(reasonText(reason, c.target, c.error), c.text) << c.code;
  }
}

TEST(FailureReason, StatusAndTimeOutReasonsNameTheWait) {
  // These reasons are given directly, without an errno. The same target and wait go to every row,
  // although the sentences for paper and cover use neither.
  const struct {
    FailureReason reason;
    const char* code;
    const char* text;
  } cases[] = {
      {FailureReason::NoAnswer, "NO_ANSWER", "La impresora 127.0.0.1:9100 no responde (tiempo de espera 3000 ms agotado)"},
      {FailureReason::WriteTimedOut, "WRITE_TIMED_OUT", "La impresora 127.0.0.1:9100 no acepta datos (tiempo de espera 3000 ms agotado)"},
      {FailureReason::TimedOut, "TIMED_OUT", "No hay conexión con la impresora en 127.0.0.1:9100 (no contesta; tiempo de espera 3000 ms agotado)"},
      {FailureReason::HostNotFound, "HOST_NOT_FOUND", "No se encuentra la impresora 127.0.0.1:9100 (nombre desconocido en la red)"},
      {FailureReason::PaperOut, "PAPER_OUT", "La impresora no tiene papel"},
      {FailureReason::CoverOpen, "COVER_OPEN", "La impresora tiene la tapa abierta"},
      {FailureReason::Offline, "OFFLINE", "La impresora 127.0.0.1:9100 no está lista para imprimir"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reasonCode(c.reason), c.code);
    // Zero stands for no system error, and 3000 is the wait in milliseconds. With it the TimedOut
    // sentence names the time, unlike the one made from ETIMEDOUT above.
    EXPECT_EQ(reasonText(c.reason, "127.0.0.1:9100", 0, 3000), c.text) << c.code;
  }
}

TEST(FailureReason, TheLineCarriesCodeAndText) {
  // Only the code in brackets is added; the text passes through unchanged, so a caller can supply
  // its own sentence, as the destination refusal does below.
  EXPECT_EQ(failureLine(FailureReason::PaperOut, "La impresora no tiene papel"), "Error [PAPER_OUT]: La impresora no tiene papel");
  EXPECT_EQ(failureLine(FailureReason::Config, "Destino de impresora no permitido: x"),
            "Error [CONFIG]: Destino de impresora no permitido: x");
}

TEST(PrinterStatus, AnOfflinePrinterIsAskedWhy) {
  // In an ESC/POS status byte bits 1 and 4 are always set and bits 0 and 7 always clear, which
  // makes 0x12 the answer with nothing to report. It therefore also serves as the "no problem"
  // answer to the paper and cause questions.
  const std::string online("\x12", 1);
  // 0x1a is 0x12 plus bit 3, the offline flag. 0x72 adds the two paper-end bits, 0x32 the stop for
  // lack of paper and 0x16 the open cover. 0xff breaks the fixed bits, so it is not taken as a
  // status and leads to no failure.
  const struct {
    const char* name;
    std::string printerStatus;
    std::string paper;   // answer to DLE EOT 4
    std::string cause;   // answer to DLE EOT 2
    std::optional<FailureReason> expected;
    // The number of follow-up requests is part of the contract: none when the printer is ready,
    // one when the paper answer already explains the stop, and two otherwise.
    int questions;
  } cases[] = {
      {"ready", online, "", "", std::nullopt, 0},
      {"not an ESC/POS answer", std::string("\xff", 1), "", "", std::nullopt, 0},
      {"roll at its end", std::string("\x1a", 1), std::string("\x72", 1), "", FailureReason::PaperOut, 1},
      {"stopped for want of paper", std::string("\x1a", 1), online, std::string("\x32", 1), FailureReason::PaperOut, 2},
      {"cover open", std::string("\x1a", 1), online, std::string("\x16", 1), FailureReason::CoverOpen, 2},
      {"offline, cause unknown", std::string("\x1a", 1), online, online, FailureReason::Offline, 2},
      {"offline, silent afterwards", std::string("\x1a", 1), "", "", FailureReason::Offline, 2},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that each row counts from zero; the lambda captures it by
    // reference.
    int questions = 0;
    // Plays the printer: it answers by the request it receives, not by order, and a request it
    // does not know fails the row. An empty answer stands for a printer that has gone silent.
    const auto ask = [&](std::string_view request) -> std::string {
      ++questions;
      if (request == escPosStatusRequest(4)) return c.paper;
      if (request == escPosStatusRequest(2)) return c.cause;
      ADD_FAILURE() << c.name << ": unexpected request";
      return {};
    };
    // Silence after an offline status still gives Offline, because the first answer has already
    // shown that the printer cannot print.
    EXPECT_EQ(escPosNotReady(c.printerStatus, ask), c.expected) << c.name;
    EXPECT_EQ(questions, c.questions) << c.name;
  }
}

}  // namespace
}  // namespace tpv::printer
