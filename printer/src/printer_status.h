#pragma once
// Reading an ESC/POS printer's real-time status: whether a printer that
// answered can print, and if not, why (no paper, cover open, offline).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "failure_reason.h"

namespace tpv::printer {

// The DLE EOT n request for status n (1 printer, 2 offline cause, 4 paper).
std::string escPosStatusRequest(int n);

// `printerStatus` is the answer to DLE EOT 1; `ask` sends another DLE EOT
// request and returns its answer (empty when the printer stays silent).
// Empty when the printer is ready, or its answer is not an ESC/POS status.
std::optional<FailureReason> escPosNotReady(std::string_view printerStatus,
                                            const std::function<std::string(std::string_view)>& ask);

}  // namespace tpv::printer
