// How a change of the ticket printer's options reads in the audit trail:
// "Ajustes de impresión cambiados: impresora tcp://… → tcp://…".
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tpv::host {

// The options stored in printerSettings.json, or null when there is none
// (or it cannot be read: the change is then described from nothing).
nlohmann::json storedPrinterSettings(const std::filesystem::path& appDataDir);

// "" when nothing the bar would notice changed; otherwise the entry's text.
std::string describePrinterChange(const nlohmann::json& before, const nlohmann::json& after);

}  // namespace tpv::host
