#include "server/printer_routes.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/access_policy.h"
#include "json_response.h"
#include "common/process.h"
#include "printer_permission.h"
#include "staff_gate.h"

namespace tpv::server {

namespace {

using nlohmann::json;

constexpr const char* kToolName = "thermal-printer-cli";

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

std::optional<json> parseObject(const httplib::Request& req, httplib::Response& res) {
  if (isBlank(req.body)) return json::object();
  try {
    json body = json::parse(req.body);
    if (body.is_object()) return body;
    sendError(res, 400, "El cuerpo debe ser un objeto JSON");
  } catch (const json::exception&) {  // syntax, or a number out of range such as 1e400
    sendError(res, 400, "El cuerpo no es JSON válido");
  }
  return std::nullopt;
}

// Why the sequence is refused, or empty when it may be printed.
std::string sequenceProblem(const json& value, std::size_t maxBytes) {
  if (!value.is_string()) return "Falta \"sequence\" (texto con la secuencia de impresión)";
  const auto& text = value.get_ref<const std::string&>();
  if (isBlank(text)) return "La secuencia de impresión está vacía";
  if (text.size() > maxBytes) return "La secuencia de impresión es demasiado larga";
  if (text.find('\0') != std::string::npos) return "La secuencia de impresión contiene caracteres no válidos";
  // A picture marker names a file on this machine; a remote page has no
  // business choosing one. The tool trims lines before it reads markers, so
  // the marker is refused wherever it stands (and in any letter case).
  if (common::toLower(text).find("[image:") != std::string::npos)
    return "La secuencia no puede incluir imágenes ([IMAGE:...])";
  return {};
}

// Runs the tool and answers its outcome (200), or 500 / 504 when it did not
// run to completion. True when the tool ran and exited with 0.
bool runAndAnswer(const PrinterToolSettings& settings, std::vector<std::string> action, httplib::Response& res) {
  std::vector<std::string> args = settings.destinations.toolArguments();
  args.insert(args.end(), {"--printerConfig", settings.configPath.string()});
  args.insert(args.end(), action.begin(), action.end());
  common::ProcessResult run;
  try {
    run = common::runProcess(settings.toolPath, args, {settings.timeLimit});
  } catch (const common::ProcessStartError& e) {
    sendError(res, 500, std::string("No se pudo iniciar ") + kToolName + ": " + e.what(), "PRINTER_NOT_STARTED");
    return false;
  }
  if (run.timedOut) {
    sendError(res, 504,
              std::string(kToolName) + " no terminó en " + std::to_string(settings.timeLimit.count()) +
                  " ms: revise la conexión de la impresora",
              "PRINTER_TIMEOUT");
    return false;
  }
  json body = {
      {"code", run.exitCode ? json(*run.exitCode) : json(nullptr)},
      {"signal", run.signal ? json(*run.signal) : json(nullptr)},
      {"stdout", run.stdoutText},
      {"stderr", run.stderrText},
  };
  sendJson(res, 200, body);  // replaces any invalid UTF-8 in the tool's output
  return run.exitCode && *run.exitCode == 0;
}

}  // namespace

PrinterToolSettings printerToolSettingsFor(const std::filesystem::path& dataDir) {
  PrinterToolSettings settings;
  settings.toolPath = common::executableDir() / kToolName;
  settings.configPath = dataDir / "printerSettings.json";
  return settings;
}

void registerPrinterRoutes(ApiRouter& router, const PrinterToolSettings& settings,
                           std::shared_ptr<host::StaffAccess> staff) {
  if (!staff) staff = noStaff();
  router.add("POST", "/api/printer/print-sequence",
             [settings, staff](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
               auto body = parseObject(req, res);
               if (!body) return;
               const std::string problem = sequenceProblem(body->value("sequence", json()), settings.maxSequenceBytes);
               if (!problem.empty()) return sendError(res, 400, problem);
               const json drawer = body->value("openCashDrawer", json(false));
               if (!drawer.is_boolean()) return sendError(res, 400, "\"openCashDrawer\" debe ser true o false");
               const auto permission = PrinterPermission::ask(staff, req, res, *body, {true, drawer.get<bool>()});
               if (!permission) return;
               std::vector<std::string> action = {"--printSequence", (*body)["sequence"].get<std::string>()};
               if (drawer.get<bool>()) action.push_back("--openCashDrawer");
               if (!runAndAnswer(settings, std::move(action), res)) permission->giveBack();
             });
  router.add("POST", "/api/printer/test-connection",
             [settings](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
               if (parseObject(req, res)) runAndAnswer(settings, {"--testConnection"}, res);
             });
  router.add("POST", "/api/printer/open-drawer",
             [settings, staff](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
               const auto body = parseObject(req, res);
               if (!body) return;
               const auto permission = PrinterPermission::ask(staff, req, res, *body, {false, true});
               if (!permission) return;
               if (!runAndAnswer(settings, {"--openCashDrawerOnly"}, res)) permission->giveBack();
             });
  router.add("GET", "/api/printer/settings",
             [settings](const httplib::Request&, httplib::Response& res, const std::smatch&) {
               std::ifstream in(settings.configPath, std::ios::binary);
               if (!in) return sendError(res, 404, "No hay configuración de impresora guardada");
               std::ostringstream text;
               text << in.rdbuf();
               try {
                 sendJson(res, 200, json::parse(text.str()));
               } catch (const json::parse_error&) {
                 sendError(res, 500, "printerSettings.json no contiene JSON válido");
               }
             });
}

}  // namespace tpv::server
