#include "file_commands.h"

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "base64.h"
#include "common/json_depth.h"
#include "common/printer_destination.h"
#include "common/private_files.h"
#include "common/utf8.h"
#include "host/db_state.h"

namespace tpv::host {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPngPrefix = "data:image/png;base64,";

fs::path requireDir(const fs::path& dir, const char* errorPrefix) {
  if (dir.empty()) throw CommandError(std::string(errorPrefix) + "directorio no disponible");
  return dir;
}

void createDirs(const fs::path& dir, const std::string& errorPrefix) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw CommandError(errorPrefix + ec.message());
}

// The cause of a failed file operation; a symbolic link planted where the
// data goes is named as such.
std::string failureText(const std::system_error& e, const fs::path& where) {
  if (e.code().value() == ELOOP) return where.native() + " es un enlace simbólico: no se escribe a través de él";
  return e.code().message();
}

// A folder of the data folder, 0700 (common/private_files.h).
void createPrivateDirs(const fs::path& dir, common::FolderLink link, const std::string& errorPrefix) {
  try {
    common::makePrivateFolder(dir, link);
  } catch (const std::system_error& e) {
    throw CommandError(errorPrefix + failureText(e, dir));
  }
}

// Replaces the file (mode 0600) without writing through a link at its name.
void writeFile(const fs::path& folder, const std::string& name, const std::string& bytes, common::FolderLink link,
               const std::string& errorPrefix) {
  try {
    common::writePrivateFile(folder, name, bytes, link);
  } catch (const std::system_error& e) {
    throw CommandError(errorPrefix + failureText(e, folder / name));
  }
}

std::string pathText(const fs::path& p) {
  const std::string& s = p.native();
  return common::isValidUtf8(s) ? s : std::string();
}

}  // namespace

bool isSafeFilename(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // NUL would cut the name short at the system call; a line break would
  // forge a line in the log.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  return name.find_first_of("/\\") == std::string::npos;
}

std::string getScreenshotsDir(const HostPaths& paths) {
  const fs::path app = requireDir(paths.appDataDir, "Error obteniendo directorio de la app: ");
  createPrivateDirs(app, common::FolderLink::Followed, "Error creando directorio screenshots: ");
  createPrivateDirs(app / "screenshots", common::FolderLink::Refused, "Error creando directorio screenshots: ");
  return pathText(app / "screenshots");
}

std::string saveScreenshotFromBase64(const HostPaths& paths, const store::ScreenshotRequest& request) {
  const auto& data = request.image_data;
  if (data.size() <= 21 || data.compare(0, kPngPrefix.size(), kPngPrefix) != 0)
    throw CommandInputError("Formato de imagen inválido");
  // Checked before anything is decoded or created on disk.
  if (!isSafeFilename(request.filename)) throw CommandInputError(kInvalidFilenameText);

  std::string bytes;
  try {
    bytes = decodeBase64(std::string_view(data).substr(kPngPrefix.size()));
  } catch (const Base64Error& e) {
    throw CommandInputError(std::string("Error decodificando base64: ") + e.what());
  }

  fs::path folder;
  // The user's downloads folder is theirs (it may well be a link); the
  // screenshots folder is the terminal's own and never a link.
  common::FolderLink link = common::FolderLink::Followed;
  if (request.save_to_downloads) {
    folder = requireDir(paths.downloadsDir, "Error obteniendo directorio de descargas: ");
    createDirs(folder, "Error creando directorio: ");
  } else {
    const fs::path app = requireDir(paths.appDataDir, "Error obteniendo directorio de la app: ");
    folder = app / "screenshots";
    link = common::FolderLink::Refused;
    createPrivateDirs(app, common::FolderLink::Followed, "Error creando directorio: ");
    createPrivateDirs(folder, link, "Error creando directorio: ");
  }

  fs::path file = folder / (request.filename + ".png");
  writeFile(folder, file.filename().string(), bytes, link, "Error guardando archivo: ");
  std::cout << "[Screenshot] Guardada en: " << file.native() << std::endl;
  return pathText(file);
}

namespace {

// The "interface" the printer options name, if they name one: they are stored
// as an object, or as a JSON text holding it.
std::optional<std::string> printerInterface(const nlohmann::json& config) {
  nlohmann::json parsed;
  const nlohmann::json* options = &config;
  if (config.is_string()) {
    const auto& text = config.get_ref<const std::string&>();
    if (common::jsonNestsDeeperThan(text)) throw CommandInputError(common::kJsonTooDeepText);
    parsed = nlohmann::json::parse(text, nullptr, false);
    options = &parsed;
  }
  if (!options->is_object()) return std::nullopt;
  const auto found = options->find("interface");
  if (found == options->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::string writeJsonConfig(const HostPaths& paths, const nlohmann::json& config) {
  // A destination the printer tool would refuse is refused here, with the
  // tool's reason. An address that cannot be read at all (half typed) is
  // stored: the tool refuses it anyway.
  if (const auto interface = printerInterface(config)) {
    const auto address = [&]() -> std::optional<common::PrinterAddress> {
      try {
        return common::parsePrinterAddress(*interface);
      } catch (const common::PrinterAddressError&) {
        return std::nullopt;
      }
    }();
    if (address) {
      const auto verdict = paths.printerDestinations.check(*address);
      if (!verdict.allowed()) throw CommandInputError(*verdict.refusal);
    }
  }
  auto dir = requireDir(paths.appDataDir, "Failed to get app directory: ");
  createPrivateDirs(dir, common::FolderLink::Followed, "Failed to create app directory: ");
  fs::path file = dir / "printerSettings.json";
  writeFile(dir, file.filename().string(), config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
            common::FolderLink::Followed, "Failed to write config: ");
  return "Configuration saved to: " + common::toUtf8Lossy(file.native());
}

}  // namespace tpv::host
