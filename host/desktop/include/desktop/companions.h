// Companion executables: the only programs the page may start are the fiscal
// bridge and the printer tool, taken from the folder that holds tpv-velmor.
// Arguments always travel as an argv list; no shell ever sees them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tpv::desktop {

// A refused or failed companion call; what() is the text shown to the page.
struct CompanionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Maps a requested program ("aeat-bridge", "sidecars/aeat-bridge",
// "thermal-printer-cli", "binaries/thermal-printer-cli") to its file name;
// throws CompanionError for anything else.
std::string companionFileName(const std::string& requested);

// Starts a new copy of the running executable, without arguments.
void relaunchSelf();

struct CompletedRun {
  std::optional<int> code;    // exit status, absent when killed by a signal
  std::optional<int> signal;  // terminating signal, if any
  std::string stdoutText;
  std::string stderrText;
};

// Events of a spawned companion, delivered on the reader thread.
struct CompanionEvents {
  std::function<void(const std::string&)> onStdout;
  std::function<void(const std::string&)> onStderr;
  std::function<void(std::optional<int> code, std::optional<int> signal)> onClose;
};

class CompanionRunner {
 public:
  explicit CompanionRunner(std::filesystem::path dir);
  ~CompanionRunner();  // terminates every companion still running

  // Runs to completion on the calling thread.
  CompletedRun run(const std::string& program, const std::vector<std::string>& args);

  // Starts the program and returns its pid; events arrive from a reader thread.
  pid_t spawn(const std::string& program, const std::vector<std::string>& args,
              CompanionEvents events);

  // Sends SIGTERM to a companion started by spawn(); throws CompanionError
  // when the pid is not one of ours or it has already ended.
  void kill(pid_t pid);

 private:
  struct Child;
  std::filesystem::path resolve(const std::string& program) const;

  std::filesystem::path dir_;
  std::mutex mutex_;
  std::map<pid_t, std::shared_ptr<Child>> children_;
};

}  // namespace tpv::desktop
