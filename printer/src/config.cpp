/*
 * Turns the text of the printer settings into a checked PrinterConfig, or throws a PrinterError
 * carrying ExitCode::Config and a Spanish message. Loading reads the whole file and hands its text
 * to the parser, which starts from the struct's defaults and overwrites just the settings that are
 * present. Values pass through small readers that check type and range first, and every rejection
 * goes through one throwing helper, so a caller never receives a half-filled result. Keys the
 * parser does not look up are ignored.
 */
#include "config.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/json_depth.h"
#include "errors.h"

namespace tpv::printer {

namespace {

using nlohmann::json;

// Being noreturn lets callers use a value right after its check, and lets the parse functions
// below end without a return.
[[noreturn]] void fail(const std::string& message) {
  throw PrinterError(ExitCode::Config, "Configuración de impresora no válida: " + message);
}

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of accented letters can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Call has() first: at() throws the library's own exception for a missing key, not a PrinterError.
std::string readString(const json& object, const char* key) {
  const json& value = object.at(key);
  if (!value.is_string()) fail(std::string("\"") + key + "\" debe ser un texto");
  return value.get<std::string>();
}

// Both bounds are inclusive and must fit exactly in a double.
long long readInteger(const json& object, const char* key, long long min, long long max) {
  const json& value = object.at(key);
  if (!value.is_number()) fail(std::string("\"") + key + "\" debe ser un número");
  const double number = value.get<double>();
  // The range test comes first so that the cast only sees values a long long can hold. The round
  // trip then rejects fractions: 48.0 passes, while 48.5 becomes 48 and no longer matches.
  if (number < static_cast<double>(min) || number > static_cast<double>(max) ||
      number != static_cast<double>(static_cast<long long>(number))) {
    fail(std::string("\"") + key + "\" debe ser un entero entre " + std::to_string(min) + " y " +
         std::to_string(max));
  }
  return static_cast<long long>(number);
}

// An explicit null counts as absent, so the default stays in place instead of causing a type
// error.
bool has(const json& object, const char* key) {
  return object.contains(key) && !object.at(key).is_null();
}

PrinterType parseType(const std::string& text) {
  const std::string value = lower(text);
  if (value == "epson") return PrinterType::Epson;
  if (value == "tanca") return PrinterType::Tanca;
  if (value == "star") return PrinterType::Star;
  if (value == "daruma") return PrinterType::Daruma;
  fail("tipo de impresora desconocido \"" + text + "\" (epson, tanca, star o daruma)");
}

BreakLine parseBreakLine(const std::string& text) {
  const std::string value = lower(text);
  if (value == "none") return BreakLine::None;
  if (value == "character") return BreakLine::Character;
  if (value == "word") return BreakLine::Word;
  fail("\"breakLine\" desconocido \"" + text + "\" (NONE, CHARACTER o WORD)");
}

constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

}  // namespace

std::string_view printerTypeName(PrinterType type) {
  switch (type) {
    case PrinterType::Epson: return "epson";
    case PrinterType::Tanca: return "tanca";
    case PrinterType::Star: return "star";
    case PrinterType::Daruma: return "daruma";
  }
  return "?";
}

PrinterConfig parseConfig(std::string_view jsonText) {
  // Nesting is measured on the raw text, before json::parse builds anything from it.
  if (common::jsonNestsDeeperThan(jsonText)) fail(common::kJsonTooDeepText);
  json root;
  try {
    root = json::parse(jsonText);
  } catch (const json::exception& e) {
    fail(std::string("el archivo no es JSON válido (") + e.what() + ")");
  }
  // The host stores whatever JSON value it is given; settings sent as an
  // already-serialised text arrive as a JSON string holding the object.
  if (root.is_string()) {
    // The unwrapped text is a document of its own, so its depth is checked again. Only one layer
    // is unwrapped: a string inside that string fails the object test below.
    if (common::jsonNestsDeeperThan(root.get_ref<const std::string&>())) fail(common::kJsonTooDeepText);
    try {
      root = json::parse(root.get<std::string>());
    } catch (const json::exception& e) {
      fail(std::string("el texto guardado no es JSON válido (") + e.what() + ")");
    }
  }
  if (!root.is_object()) fail("se esperaba un objeto JSON");

  PrinterConfig config;
  if (has(root, "type")) config.type = parseType(readString(root, "type"));

  if (!has(root, "interface")) fail("falta \"interface\" (por ejemplo tcp://192.168.1.100)");
  config.interface = readString(root, "interface");
  if (config.interface.find_first_not_of(" \t") == std::string::npos) fail("\"interface\" está vacío");

  if (has(root, "characterSet")) {
    const std::string name = readString(root, "characterSet");
    config.codePage = findCodePage(name);
    if (!config.codePage) fail("juego de caracteres desconocido \"" + name + "\"");
  }
  // Kept outside the characterSet block so the default page is checked as well, and after the type
  // is known. The pointer is usable here because a failed lookup has already thrown.
  if (config.type == PrinterType::Star && config.codePage->starTable < 0) {
    fail("las impresoras Star no ofrecen el juego de caracteres " + std::string(config.codePage->name));
  }

  if (has(root, "removeSpecialCharacters")) {
    if (!root["removeSpecialCharacters"].is_boolean()) fail("\"removeSpecialCharacters\" debe ser true o false");
    config.removeSpecialCharacters = root["removeSpecialCharacters"].get<bool>();
  }
  if (has(root, "lineCharacter")) {
    const std::string text = readString(root, "lineCharacter");
    // size() counts bytes, so a box-drawing dash, three bytes in UTF-8, is refused. The range
    // leaves out the space (0x20) and DEL (0x7F).
    if (text.size() != 1 || text[0] < 0x21 || text[0] > 0x7E) {
      fail("\"lineCharacter\" debe ser un único carácter visible (-, _, = o *)");
    }
    config.lineCharacter = text[0];
  }
  if (has(root, "breakLine")) config.breakLine = parseBreakLine(readString(root, "breakLine"));
  if (has(root, "width")) {
    const long long width = readInteger(root, "width", 1, 1000);
    // Passing the range is not enough: 40 is refused here, since printableDots() only tells 32
    // from everything else.
    if (width != 32 && width != 48) fail("\"width\" debe ser 32 o 48 caracteres");
    config.width = static_cast<int>(width);
  }

  if (has(root, "options")) {
    const json& options = root["options"];
    if (!options.is_object()) fail("\"options\" debe ser un objeto");
    if (has(options, "timeout")) config.timeout = std::chrono::milliseconds(readInteger(options, "timeout", 100, 60000));
    if (has(options, "baudRate")) {
      const long long baud = readInteger(options, "baudRate", 1, 10000000);
      // Rates must match the table exactly; 9601 is within the range above but is still refused.
      if (std::find(std::begin(kBaudRates), std::end(kBaudRates), baud) == std::end(kBaudRates)) {
        fail("\"options.baudRate\" no admitido: " + std::to_string(baud));
      }
      config.baudRate = static_cast<int>(baud);
    }
  }
  return config;
}

PrinterConfig loadConfig(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw PrinterError(ExitCode::Config,
                       "No se puede leer la configuración de impresora \"" + path.string() + "\"");
  }
  // An empty file gives empty text, which json::parse rejects, so it also ends as a Config error.
  std::ostringstream text;
  text << in.rdbuf();
  return parseConfig(text.str());
}

}  // namespace tpv::printer
