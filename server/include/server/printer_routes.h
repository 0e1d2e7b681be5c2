// /api/printer/*: the ticket printer for the web client in a plain browser.
// tpv-server runs the printer tool thermal-printer-cli (found beside
// tpv-server) on its own machine with printerSettings.json from its data
// folder. Only the print sequence comes from the request, always as one argv
// entry; the tool's outcome is answered as {code, signal, stdout, stderr}.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>

#include "common/printer_destination.h"
#include "host/dispatcher.h"
#include "server/api_router.h"

namespace tpv::server {

struct PrinterToolSettings {
  std::filesystem::path toolPath;    // thermal-printer-cli
  std::filesystem::path configPath;  // printerSettings.json
  // Handed to the tool on every run (--printer-file-dir, --printer-port).
  common::PrinterDestinationRule destinations;
  // A tool run longer than this is killed and answered 504. The tool's own
  // printer time-out is at most 10 s per step, so a healthy run ends well before.
  std::chrono::milliseconds timeLimit{30000};
  std::size_t maxSequenceBytes = 64 * 1024;
};

// The settings for a server whose data folder is dataDir: the tool beside the
// running executable.
PrinterToolSettings printerToolSettingsFor(const std::filesystem::path& dataDir);

// POST /api/printer/print-sequence {"sequence": text, "openCashDrawer"?: bool, "orderId"?: n}
// POST /api/printer/test-connection
// POST /api/printer/open-drawer {"orderId"?: n}
// GET  /api/printer/settings  -> the stored printerSettings.json value, 404 when none
// A camarero prints an order's first ticket and opens the drawer once for a
// paid cash order; `staff` remembers those and asks for an encargado otherwise.
void registerPrinterRoutes(ApiRouter& router, const PrinterToolSettings& settings,
                           std::shared_ptr<host::StaffAccess> staff = nullptr);

}  // namespace tpv::server
