// /api/printer/*: the ticket printer for the web client in a plain browser.
// tpv-server runs the printer tool thermal-printer-cli (found beside
// tpv-server) on its own machine with printerSettings.json from its data
// folder. Only the print sequence comes from the request, always as one argv
// entry; the tool's outcome is answered as {code, signal, stdout, stderr}.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

#include "common/printer_destination.h"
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

// POST /api/printer/print-sequence {"sequence": text, "openCashDrawer"?: bool}
// POST /api/printer/test-connection
// POST /api/printer/open-drawer
// GET  /api/printer/settings  -> the stored printerSettings.json value, 404 when none
void registerPrinterRoutes(ApiRouter& router, const PrinterToolSettings& settings);

}  // namespace tpv::server
