/*
 * Runs one printer action per call: a connection test, a print job or a drawer opening. runCli
 * parses the arguments, loads the configuration, adds the allowed destinations and checks the
 * address before it picks the action. Text to print may turn out to be a connection test, a script
 * of steps or plain markup, and each takes its own path to the transport. Failures travel as
 * PrinterError up to runCli, which turns them into a line on err and an exit code, except where
 * the connection check or a script run catches them to report a verdict on out.
 */
#include "printer/cli.h"

#include <optional>

#include "config.h"
#include "errors.h"
#include "markup.h"
#include "printer_status.h"
#include "renderer.h"
#include "transport.h"

namespace tpv::printer {

namespace {

constexpr const char* kUsage =
    "Uso: thermal-printer-cli --printerConfig RUTA (--testConnection | --printSequence TEXTO [--openCashDrawer] | "
    "--openCashDrawerOnly) [--printer-file-dir CARPETA] [--printer-port PUERTO]...\n"
    "  Solo imprime en dispositivos de impresora (/dev/usb/lp*, /dev/ttyUSB*, ...), en archivos dentro de\n"
    "  --printer-file-dir y en impresoras de red de los puertos 9100-9109 o de un --printer-port.";

enum class Action { TestConnection, PrintSequence, OpenCashDrawerOnly };

struct Arguments {
  std::string configPath;
  Action action;
  std::string sequence;
  bool openCashDrawer = false;
  common::PrinterDestinationRule destinations;
};

// Never returns, so code after a failed check can rely on it, as when parseArguments dereferences
// configPath and action. runCli catches the error and prints the message with the usage text.
[[noreturn]] void usageError(const std::string& message) {
  throw PrinterError(ExitCode::Usage, message + "\n" + kUsage);
}

// Reads left to right, and an option that needs a value takes the next argument whatever it looks
// like. With "--printerConfig a.json --printSequence --testConnection", the last word becomes the
// text to print, not a second action.
Arguments parseArguments(const std::vector<std::string>& args) {
  std::optional<std::string> configPath;
  std::optional<Action> action;
  std::string sequence;
  bool openCashDrawer = false;
  common::PrinterDestinationRule destinations;
  // Refuses any second action, even the same one given twice.
  auto setAction = [&](Action a) {
    if (action) usageError("Indique solo una acción: --testConnection, --printSequence o --openCashDrawerOnly");
    action = a;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--printerConfig") {
      if (configPath) usageError("--printerConfig aparece dos veces");
      if (i + 1 >= args.size()) usageError("Falta la ruta tras --printerConfig");
      configPath = args[++i];
    } else if (arg == "--testConnection") {
      setAction(Action::TestConnection);
    } else if (arg == "--printSequence") {
      setAction(Action::PrintSequence);
      if (i + 1 >= args.size()) usageError("Falta el texto tras --printSequence");
      sequence = args[++i];
    } else if (arg == "--openCashDrawer") {
      if (openCashDrawer) usageError("--openCashDrawer aparece dos veces");
      openCashDrawer = true;
    } else if (arg == "--openCashDrawerOnly") {
      setAction(Action::OpenCashDrawerOnly);
    } else if (common::PrinterDestinationRule::isOption(arg)) {
      if (i + 1 >= args.size()) usageError("Falta el valor de " + arg);
      if (auto error = destinations.applyOption(arg, args[++i])) usageError(*error);
    } else {
      usageError("Opción desconocida: " + arg);
    }
  }
  // Checked after the loop so that options may come in any order; --openCashDrawer can precede
  // --printSequence. An empty path counts as missing.
  if (!configPath || configPath->empty()) usageError("Falta --printerConfig con la ruta de printerSettings.json");
  if (!action) usageError("Falta la acción: --testConnection, --printSequence o --openCashDrawerOnly");
  if (openCashDrawer && *action != Action::PrintSequence) usageError("--openCashDrawer solo acompaña a --printSequence");
  return {*configPath, *action, sequence, openCashDrawer, std::move(destinations)};
}

// Connects and asks for real-time status. Empty when the printer answered
// and is ready; else why it cannot print (unreachable, silent, no paper...).
std::optional<PrinterError> printerProblem(const PrinterConfig& config) {
  // Worked out before the try, so an error thrown here goes to the caller instead of being
  // returned as a printer problem.
  const std::string target = placeOf(parseAddress(config.interface));
  try {
    auto transport = openTransport(config);
    const Renderer renderer(config);
    const std::string status = transport->query(renderer.commands().statusRequest());
    if (status.empty()) {
      return PrinterError(FailureReason::NoAnswer,
                          reasonText(FailureReason::NoAnswer, target, 0, config.timeout.count()));
    }
    // Without ESC/POS status, any non-empty answer counts as ready. Otherwise the bytes are
    // examined, and ask lets that examination send further requests over the same connection.
    if (renderer.commands().escPosStatus()) {
      auto ask = [&](std::string_view request) { return transport->query(request); };
      if (auto why = escPosNotReady(status, ask)) return PrinterError(*why, reasonText(*why, target));
    }
  } catch (const PrinterError& e) {
    return e;
  }
  return std::nullopt;
}

// The verdict alone goes to out and the reason to err. Unlike a script's check, a failure here
// also gives a non-zero exit code.
int testConnection(const PrinterConfig& config, std::ostream& out, std::ostream& err) {
  if (const auto problem = printerProblem(config)) {
    out << "false\n";
    err << problem->line() << "\n";
    return static_cast<int>(ExitCode::PrinterFailure);
  }
  out << "true\n";
  return 0;
}

// Scripts come from the settings screen's tests, which read the outcome
// from standard output ("true", or a text holding "Error"); so printer
// problems are reported there and the run itself succeeds.
int runScript(const PrinterConfig& config, const std::vector<ScriptStep>& steps, std::ostream& out, std::ostream& err) {
  Renderer renderer(config);
  // Bytes rendered but not yet sent. printedText tells whether they hold text added since the last
  // cut.
  std::string pending;
  bool printedText = false;
  std::unique_ptr<Transport> transport;
  // Sends the pending bytes as one job and adds a cut only if text still needs one. Println then
  // Execute gets its cut here; Println, Cut, Execute keeps just its own. The transport is opened
  // at the first real write and reused by later ones.
  auto send = [&]() {
    if (pending.empty()) return;
    if (printedText) pending += renderer.commands().cut();
    if (!transport) transport = openTransport(config);
    transport->write(renderer.jobHeader() + pending);
    pending.clear();
    printedText = false;
  };
  try {
    for (const auto& step : steps) {
      using Kind = ScriptStep::Kind;
      switch (step.kind) {
        case Kind::IsConnected: {
          const auto problem = printerProblem(config);
          out << (problem ? "false" : "true") << "\n";
          if (problem) {
            // The reason goes with the verdict; nothing after a failed check runs.
            out << problem->line() << "\n";
            err << problem->line() << "\n";
            // Returning here skips the final send, so steps still pending are not printed.
            return 0;
          }
          break;
        }
        case Kind::Raw:
        case Kind::Println:
          pending += renderer.renderText(TextLine{{TextRun{step.argument, false}}});
          printedText = true;
          break;
        case Kind::Cut:
          pending += renderer.commands().cut();
          printedText = false;
          break;
        // Leaves printedText alone, so a script that only opens the drawer does not cut paper.
        case Kind::OpenCashDrawer:
          pending += renderer.commands().openCashDrawer();
          break;
        case Kind::Execute:
          send();
          break;
      }
    }
    // Covers scripts that do not end in Execute; after one that does, pending is empty and nothing
    // is written.
    send();
  } catch (const PrinterError& e) {
    out << e.line() << "\n";
    err << e.line() << "\n";
    return 0;
  }
  return 0;
}

// Tries the forms in order: test marker, script, then markup. For a script, the requested drawer
// opening becomes the last step, so if the script ends in Execute it goes out in a separate write.
int printSequence(const PrinterConfig& config, const Arguments& args, std::ostream& out, std::ostream& err) {
  if (isTestConnectionMarker(args.sequence)) return testConnection(config, out, err);
  if (auto steps = parseScript(args.sequence)) {
    if (args.openCashDrawer) steps->push_back({ScriptStep::Kind::OpenCashDrawer, {}});
    return runScript(config, *steps, out, err);
  }

  // The job is rendered in full before the transport opens, so a rendering error leaves the
  // printer untouched. Errors on this path are not caught here and end in a non-zero exit code.
  Renderer renderer(config);
  const std::string job = renderer.renderJob(parseMarkup(args.sequence), args.openCashDrawer);
  auto transport = openTransport(config);
  transport->write(job);
  out << "Impresión enviada a " << describe(parseAddress(config.interface)) << " (" << job.size() << " bytes)\n";
  return 0;
}

int openDrawerOnly(const PrinterConfig& config, std::ostream& out) {
  const Renderer renderer(config);
  auto transport = openTransport(config);
  transport->write(renderer.commands().openCashDrawer());
  // Reached only once the write has returned without throwing.
  out << "Cajón abierto\n";
  return 0;
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    // Help is recognised only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      out << kUsage << "\n";
      return 0;
    }
    const Arguments parsed = parseArguments(args);
    PrinterConfig config = loadConfig(parsed.configPath);
    // Must be set before checkDestination, which judges the address using this config.
    config.destinations = parsed.destinations;
    // A bad or refused address is a configuration error, reported before anything runs.
    checkDestination(config);
    switch (parsed.action) {
      case Action::TestConnection: return testConnection(config, out, err);
      case Action::PrintSequence: return printSequence(config, parsed, out, err);
      case Action::OpenCashDrawerOnly: return openDrawerOnly(config, out);
    }
  } catch (const PrinterError& e) {
    err << e.line() << "\n";
    return static_cast<int>(e.code());
  } catch (const std::exception& e) {
    err << failureLine(FailureReason::SystemError, std::string("Error inesperado: ") + e.what()) << "\n";
    return static_cast<int>(ExitCode::PrinterFailure);
  }
  // Reached only if the action matches no case above.
  return static_cast<int>(ExitCode::PrinterFailure);
}

}  // namespace tpv::printer
