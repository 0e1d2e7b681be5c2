#include "desktop/companions.h"

#include "common/printer_destination.h"
#include "common/process.h"

#include <signal.h>

#include <cstring>
#include <thread>

namespace tpv::desktop {

namespace {

// Output beyond this is dropped so a runaway tool cannot exhaust memory.
constexpr std::size_t kMaxCapturedBytes = 16 * 1024 * 1024;

std::unique_ptr<common::ChildProcess> startProcess(const std::filesystem::path& path,
                                                   const std::vector<std::string>& args) {
  try {
    return std::make_unique<common::ChildProcess>(path, args);
  } catch (const common::ProcessStartError& e) {
    throw CompanionError("No se pudo iniciar " + path.filename().string() + ": " + e.what());
  }
}

// The printer tool's destinations (common/printer_destination.h) are the
// host's to set, and it sets none: the tool's own strict rule holds. A page
// naming a folder or port of its own is refused. The values of
// --printSequence and --printerConfig are text, not options.
void refuseDestinationOptions(const std::string& fileName, const std::vector<std::string>& args) {
  if (fileName != "thermal-printer-cli") return;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--printSequence" || args[i] == "--printerConfig") {
      ++i;
    } else if (common::PrinterDestinationRule::isOption(args[i])) {
      throw CompanionError("Opción no permitida para thermal-printer-cli: " + args[i] +
                           " (los destinos de la impresora los fija la aplicación)");
    }
  }
}

}  // namespace

std::string companionFileName(const std::string& requested) {
  static const std::map<std::string, std::string> allowed = {
      {"aeat-bridge", "aeat-bridge"},
      {"sidecars/aeat-bridge", "aeat-bridge"},
      {"thermal-printer-cli", "thermal-printer-cli"},
      {"binaries/thermal-printer-cli", "thermal-printer-cli"},
  };
  auto it = allowed.find(requested);
  if (it == allowed.end()) {
    throw CompanionError("Programa no permitido: \"" + requested +
                         "\". Solo se pueden ejecutar aeat-bridge y thermal-printer-cli.");
  }
  return it->second;
}

void relaunchSelf() {
  std::filesystem::path exe;
  try {
    exe = common::executablePath();
  } catch (const std::filesystem::filesystem_error& e) {
    throw CompanionError("No se pudo localizar el ejecutable: " + e.code().message());
  }
  try {
    common::startDetached(exe, {});
  } catch (const common::ProcessStartError& e) {
    throw CompanionError(std::string("No se pudo reiniciar la aplicación: ") + e.what());
  }
}

struct CompanionRunner::Child {
  std::unique_ptr<common::ChildProcess> process;
  std::thread reader;
};

CompanionRunner::CompanionRunner(std::filesystem::path dir) : dir_(std::move(dir)) {}

CompanionRunner::~CompanionRunner() {
  std::map<pid_t, std::shared_ptr<Child>> children;
  {
    std::lock_guard lock(mutex_);
    children.swap(children_);
  }
  for (auto& [pid, child] : children) {
    child->process->signal(SIGTERM);
    if (child->reader.joinable()) child->reader.join();
  }
}

std::filesystem::path CompanionRunner::resolve(const std::string& program) const {
  return dir_ / companionFileName(program);
}

CompletedRun CompanionRunner::run(const std::string& program, const std::vector<std::string>& args) {
  refuseDestinationOptions(companionFileName(program), args);
  auto process = startProcess(resolve(program), args);
  common::ProcessResult done = process->wait({std::nullopt, kMaxCapturedBytes});
  return {done.exitCode, done.signal, std::move(done.stdoutText), std::move(done.stderrText)};
}

pid_t CompanionRunner::spawn(const std::string& program, const std::vector<std::string>& args,
                             CompanionEvents events) {
  refuseDestinationOptions(companionFileName(program), args);
  auto child = std::make_shared<Child>();
  child->process = startProcess(resolve(program), args);
  const pid_t pid = child->process->pid();
  // The reader takes mutex_ before it detaches itself, so it cannot get
  // there before `reader` is assigned.
  std::lock_guard lock(mutex_);
  children_[pid] = child;
  child->reader = std::thread([this, pid, child, events = std::move(events)] {
    // Events carry the output as it comes; nothing needs to be kept.
    common::ProcessResult done = child->process->wait(
        {std::nullopt, 0}, [&events](common::OutputStream stream, const std::string& chunk) {
          const auto& cb = stream == common::OutputStream::Stdout ? events.onStdout : events.onStderr;
          if (cb) cb(chunk);
        });
    if (events.onClose) events.onClose(done.exitCode, done.signal);
    std::lock_guard lock(mutex_);
    auto it = children_.find(pid);
    if (it != children_.end() && it->second == child) {
      it->second->reader.detach();
      children_.erase(it);
    }
  });
  return pid;
}

void CompanionRunner::kill(pid_t pid) {
  std::shared_ptr<Child> child;
  {
    std::lock_guard lock(mutex_);
    auto it = children_.find(pid);
    if (it != children_.end()) child = it->second;
  }
  if (!child) throw CompanionError("No hay ningún proceso acompañante en ejecución con pid " + std::to_string(pid));
  if (!child->process->signal(SIGTERM)) throw CompanionError("El proceso " + std::to_string(pid) + " ya ha terminado");
}

}  // namespace tpv::desktop
