#include "printer_settings_audit.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "common/json_depth.h"

namespace tpv::host {

namespace {

using nlohmann::json;

// The options as an object: the client may send them as JSON text.
json asObject(const json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (common::jsonNestsDeeperThan(text)) return json::object();
    json parsed = json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : json::object();
  }
  return value.is_object() ? value : json::object();
}

std::string shown(const json& value) {
  if (value.is_null()) return "(sin indicar)";
  if (value.is_string()) return value.get<std::string>().empty() ? "(vacío)" : value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "sí" : "no";
  return value.dump();
}

json timeoutOf(const json& options) {
  const auto found = options.find("options");
  if (found == options.end() || !found->is_object()) return nullptr;
  return found->value("timeout", json());
}

// The options the settings screen shows, with its names.
struct Field {
  const char* key;
  const char* label;
};
constexpr Field kFields[] = {
    {"interface", "impresora"},
    {"type", "modelo"},
    {"characterSet", "juego de caracteres"},
    {"removeSpecialCharacters", "quitar caracteres especiales"},
    {"lineCharacter", "carácter de línea"},
    {"breakLine", "corte de línea"},
};

}  // namespace

json storedPrinterSettings(const std::filesystem::path& appDataDir) {
  if (appDataDir.empty()) return nullptr;
  std::ifstream in(appDataDir / "printerSettings.json", std::ios::binary);
  if (!in) return nullptr;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (common::jsonNestsDeeperThan(text)) return nullptr;
  json parsed = json::parse(text, nullptr, false);
  return parsed.is_discarded() ? json(nullptr) : parsed;
}

std::string describePrinterChange(const json& beforeValue, const json& afterValue) {
  const json before = asObject(beforeValue);
  const json after = asObject(afterValue);
  std::vector<std::string> parts;
  for (const auto& field : kFields) {
    const json was = before.value(field.key, json());
    const json now = after.value(field.key, json());
    if (was != now) parts.push_back(std::string(field.label) + " " + shown(was) + " → " + shown(now));
  }
  const json wasTimeout = timeoutOf(before);
  const json nowTimeout = timeoutOf(after);
  if (wasTimeout != nowTimeout) parts.push_back("tiempo de espera " + shown(wasTimeout) + " → " + shown(nowTimeout) + " ms");
  if (parts.empty()) return before == after ? "" : "Ajustes de impresión cambiados";
  std::string text = "Ajustes de impresión cambiados: ";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
  return text;
}

}  // namespace tpv::host
