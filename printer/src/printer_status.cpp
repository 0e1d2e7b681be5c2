#include "printer_status.h"

namespace tpv::printer {

namespace {

// Every DLE EOT answer has bits 1 and 4 set and bits 0 and 7 clear.
bool isStatusByte(std::string_view answer) {
  return !answer.empty() && (static_cast<unsigned char>(answer[0]) & 0x93) == 0x12;
}

bool bitsSet(std::string_view answer, unsigned char mask) {
  return isStatusByte(answer) && (static_cast<unsigned char>(answer[0]) & mask) != 0;
}

constexpr unsigned char kOffline = 0x08;          // DLE EOT 1, bit 3
constexpr unsigned char kCoverOpen = 0x04;        // DLE EOT 2, bit 2
constexpr unsigned char kStoppedNoPaper = 0x20;   // DLE EOT 2, bit 5
constexpr unsigned char kRollEnd = 0x60;          // DLE EOT 4, bits 5 and 6

}  // namespace

std::string escPosStatusRequest(int n) { return std::string{'\x10', '\x04', static_cast<char>(n)}; }

std::optional<FailureReason> escPosNotReady(std::string_view printerStatus,
                                            const std::function<std::string(std::string_view)>& ask) {
  if (!bitsSet(printerStatus, kOffline)) return std::nullopt;
  // Paper first: it is what staff can fix at once, and an open cover often follows it.
  if (bitsSet(ask(escPosStatusRequest(4)), kRollEnd)) return FailureReason::PaperOut;
  const std::string cause = ask(escPosStatusRequest(2));
  if (bitsSet(cause, kStoppedNoPaper)) return FailureReason::PaperOut;
  if (bitsSet(cause, kCoverOpen)) return FailureReason::CoverOpen;
  return FailureReason::Offline;
}

}  // namespace tpv::printer
