/*
 * Parses a printer interface string into a TCP, device or file address and decides whether
 * printing there is permitted. Text given to check() is parsed first, and a parse failure becomes
 * a refusal verdict instead of an exception. TCP addresses are then judged by their port, the
 * others by the path they resolve to. Options fed through applyOption() widen the rule by extra
 * ports and one file folder, and toolArguments() turns that state back into the same options.
 */
#include "common/printer_destination.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

namespace tpv::common {

namespace fs = std::filesystem;

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

[[noreturn]] void badAddress(std::string_view text, const std::string& why) {
  throw PrinterAddressError("Configuración de impresora no válida: interfaz \"" + std::string(text) + "\" " + why);
}

int parsePort(std::string_view text, std::string_view whole) {
  // The length cap comes before std::stoi so that the conversion cannot overflow: "99999" is still
  // converted and then fails the range check.
  if (text.size() > 5 || !allDigits(text)) badAddress(whole, "tiene un puerto no válido");
  const int port = std::stoi(std::string(text));
  if (port < 1 || port > 65535) badAddress(whole, "tiene un puerto fuera de rango");
  return port;
}

constexpr std::string_view kDevicePrefixes[] = {"/dev/usb/lp", "/dev/lp",    "/dev/ttyUSB",
                                                "/dev/ttyACM", "/dev/ttyS", "/dev/rfcomm"};
constexpr const char* kDeviceList = "/dev/usb/lp*, /dev/lp*, /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS* o /dev/rfcomm*";

// True when `path` lies below `dir` (both resolved: no ".", ".." or link).
bool isInside(const fs::path& path, const fs::path& dir) {
  // Compares whole components rather than characters, so /srv/print2 is not inside /srv/print.
  auto p = path.begin();
  for (const auto& part : dir) {
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  // The folder itself does not count as inside, nor does an empty last component left by a
  // trailing slash.
  return p != path.end() && !p->empty();
}

std::string refusedPath(const std::string& path, const std::string& why) {
  return "Destino de impresora no permitido: la ruta \"" + path + "\" " + why;
}

}  // namespace

PrinterAddress parsePrinterAddress(std::string_view input) {
  const auto first = input.find_first_not_of(" \t");
  const auto last = input.find_last_not_of(" \t");
  // Blank input becomes an empty view, matches no form below and ends in the last badAddress().
  const std::string_view text = first == std::string_view::npos ? std::string_view{} : input.substr(first, last - first + 1);

  if (startsWithIgnoreCase(text, "tcp://")) {
    std::string_view rest = text.substr(6);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    // Port 9100 stands unless the text names another.
    PrinterAddress address{PrinterAddress::Kind::Tcp, {}, 9100, {}};
    if (startsWith(rest, "[")) {  // IPv6 literal
      const auto close = rest.find(']');
      if (close == std::string_view::npos) badAddress(text, "tiene una dirección IPv6 sin cerrar");
      // For "[::1]:9101" the bracket closes at index 4, so the host is the three characters "::1"
      // and ":9101" is left for the port.
      address.host = std::string(rest.substr(1, close - 1));
      const std::string_view after = rest.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') badAddress(text, "no es válida");
        address.port = parsePort(after.substr(1), text);
      }
    } else {
      const auto colon = rest.rfind(':');
      // Without a colon the position is npos and substr() takes the whole rest as host.
      address.host = std::string(rest.substr(0, colon));
      if (colon != std::string_view::npos) address.port = parsePort(rest.substr(colon + 1), text);
    }
    // Serves both forms above; it also catches a leftover path or user part, such as "host/queue"
    // or "user@host".
    if (address.host.empty() || address.host.find_first_of(" /@?#") != std::string::npos) {
      badAddress(text, "no tiene un nombre de equipo válido");
    }
    return address;
  }
  if (startsWithIgnoreCase(text, "file:")) {
    std::string_view path = text.substr(5);
    if (startsWith(path, "//")) path.remove_prefix(2);  // file:///tmp/x -> /tmp/x
    if (path.empty()) badAddress(text, "no indica el archivo");
    return {PrinterAddress::Kind::File, {}, 0, std::string(path)};
  }
  // Windows serial names: COM1 is the first serial port, /dev/ttyS0.
  std::string_view com = text;
  // Both prefixes may be present: "\\.\COM3" loses two backslashes here and the dot and backslash
  // on the next step.
  if (startsWith(com, "//") || startsWith(com, "\\\\")) com.remove_prefix(2);
  if (startsWith(com, ".\\")) com.remove_prefix(2);
  if (startsWithIgnoreCase(com, "COM")) {
    const std::string_view digits = com.substr(3);
    // At most three digits reach std::stoi, and COM0 is refused because the subtraction below
    // would give -1.
    if (digits.size() > 3 || !allDigits(digits) || std::stoi(std::string(digits)) < 1) {
      badAddress(text, "no es un puerto COM válido");
    }
    return {PrinterAddress::Kind::Device, {}, 0, "/dev/ttyS" + std::to_string(std::stoi(std::string(digits)) - 1)};
  }
  // Being tagged a device only means the text is an absolute path; checkPath() decides what it
  // really leads to.
  if (startsWith(text, "/")) return {PrinterAddress::Kind::Device, {}, 0, std::string(text)};
  badAddress(text, "no se reconoce (use tcp://IP[:puerto], //COMn, /dev/... o file:RUTA)");
}

std::string describePrinterAddress(const PrinterAddress& address) {
  switch (address.kind) {
    case PrinterAddress::Kind::Tcp:
      return "tcp://" + (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) + ":" +
             std::to_string(address.port);
    case PrinterAddress::Kind::Device: return address.path;
    case PrinterAddress::Kind::File: return "file:" + address.path;
  }
  return {};
}

bool isPrinterDevicePath(const fs::path& path) {
  const std::string& text = path.native();
  for (std::string_view prefix : kDevicePrefixes) {
    // The digits must run to the end of the path: "/dev/usb/lp0" matches, "/dev/lp0/x" does not.
    if (startsWith(text, prefix) && allDigits(std::string_view(text).substr(prefix.size()))) return true;
  }
  return false;
}

// Returns the error text, or nullopt once the option is applied; a refused value leaves the rule
// as it was.
std::optional<std::string> PrinterDestinationRule::applyOption(std::string_view option, const std::string& value) {
  if (option == kFileDirOption) {
    try {
      setFileDir(value);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return std::nullopt;
  }
  if (option == kPortOption) {
    int port = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // std::from_chars stops without error at the first character that is no digit, so the end test
    // is what refuses "9100x".
    if (ec != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535)
      return "Puerto de impresora no válido para " + std::string(kPortOption) + ": " + value;
    allowPort(port);
    return std::nullopt;
  }
  return "Opción desconocida: " + std::string(option);
}

void PrinterDestinationRule::setFileDir(const fs::path& dir) {
  std::error_code ec;
  // Stored with links resolved, because checkPath() compares it with resolved paths component by
  // component.
  const fs::path resolved = fs::canonical(fs::absolute(dir, ec), ec);
  if (ec || !fs::is_directory(resolved, ec))
    throw std::invalid_argument("La carpeta de impresión " + dir.string() + " no existe o no es una carpeta");
  fileDir_ = resolved;
}

void PrinterDestinationRule::allowPort(int port) {
  if (std::find(extraPorts_.begin(), extraPorts_.end(), port) == extraPorts_.end()) extraPorts_.push_back(port);
}

std::vector<std::string> PrinterDestinationRule::toolArguments() const {
  std::vector<std::string> args;
  // Name and value go in as two separate arguments, matching the pair applyOption() takes.
  if (fileDir_) args.insert(args.end(), {std::string(kFileDirOption), fileDir_->string()});
  for (int port : extraPorts_) args.insert(args.end(), {std::string(kPortOption), std::to_string(port)});
  return args;
}

PrinterDestinationRule::Verdict PrinterDestinationRule::check(std::string_view interfaceText) const {
  try {
    return check(parsePrinterAddress(interfaceText));
  } catch (const PrinterAddressError& e) {
    return {e.what(), {}, false};
  }
}

PrinterDestinationRule::Verdict PrinterDestinationRule::check(const PrinterAddress& address) const {
  if (address.kind != PrinterAddress::Kind::Tcp) return checkPath(address.path);
  const bool printerPort = address.port >= kFirstPrinterPort && address.port <= kLastPrinterPort;
  if (printerPort || std::find(extraPorts_.begin(), extraPorts_.end(), address.port) != extraPorts_.end()) return {};
  std::string allowed = std::to_string(kFirstPrinterPort) + "-" + std::to_string(kLastPrinterPort);
  for (int port : extraPorts_) allowed += ", " + std::to_string(port);
  return {"Destino de impresora no permitido: el puerto " + std::to_string(address.port) + " de " +
              describePrinterAddress(address) + " no es de impresora (se admiten " + allowed + ")",
          {},
          false};
}

// Tests the text itself first, then resolves it and judges the result. An accepted verdict carries
// the resolved path, and its last field is true for a file in the print folder and false for a
// device.
PrinterDestinationRule::Verdict PrinterDestinationRule::checkPath(const std::string& text) const {
  const fs::path path(text);
  if (!path.is_absolute()) return {refusedPath(text, "debe ser absoluta"), {}, false};
  fs::path prefix;
  for (const auto& part : path) {
    if (part == "..") return {refusedPath(text, "no puede contener \"..\""), {}, false};
    // A link leading nowhere cannot be judged, and creating the file would
    // follow it to wherever it points.
    prefix /= part;
    std::error_code ec;
    // symlink_status() looks at the link and status() at its target, so a link that exists with a
    // missing target is a broken one. The prefix grows by one component each round, which covers
    // links in the middle of the path too.
    if (fs::is_symlink(fs::symlink_status(prefix, ec)) && !fs::exists(fs::status(prefix, ec)))
      return {refusedPath(text, "pasa por un enlace simbólico roto"), {}, false};
  }
  std::error_code ec;
  // The weak form accepts a tail that does not exist yet, so a file still to be created can be
  // judged.
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return {refusedPath(text, "no se puede resolver: " + ec.message()), {}, false};

  // Judging the resolved path lets a link with another name pass when it leads to, say,
  // /dev/ttyUSB0.
  if (isPrinterDevicePath(resolved)) return {std::nullopt, resolved, false};
  if (fileDir_ && isInside(resolved, *fileDir_)) return {std::nullopt, resolved, true};

  std::string why = "no es una impresora";
  // The resolved path is added only when it differs from the normalized text, which means a link
  // led elsewhere.
  if (resolved != path.lexically_normal()) why += " (lleva a \"" + resolved.string() + "\")";
  why += ": se admiten los dispositivos " + std::string(kDeviceList);
  why += fileDir_ ? " y los archivos dentro de " + fileDir_->string()
                  : " (los archivos, solo si el servicio se inicia con " + std::string(kFileDirOption) + " CARPETA)";
  return {refusedPath(text, why), {}, false};
}

}  // namespace tpv::common
