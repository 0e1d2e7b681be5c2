// Child processes: the one way every native part starts another program.
// Arguments travel as an argv list (never through a shell), standard input
// is /dev/null, standard output and error come back through pipes, and no
// other descriptor of the parent reaches the child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tpv::common {

// The program could not be started (missing, not executable, no resources);
// what() is the system's text, e.g. "No such file or directory".
struct ProcessStartError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ProcessResult {
  std::optional<int> exitCode;  // absent when ended by a signal
  std::optional<int> signal;    // the signal that ended it, if any
  std::string stdoutText;
  std::string stderrText;
  bool timedOut = false;  // killed because it outlived its time limit
};

struct ProcessLimits {
  // Past this the child is killed (SIGKILL) and the result says timedOut;
  // none means it may run for as long as it likes.
  std::optional<std::chrono::milliseconds> timeLimit;
  std::size_t maxOutputBytes = 1024 * 1024;  // kept per stream; the rest is read and dropped
};

enum class OutputStream { Stdout, Stderr };

class ChildProcess {
 public:
  // Starts `program` with argv[0] = program and `args` after it, in this
  // process's environment with `environment`'s variables set or replaced.
  // The child gets default handling of SIGPIPE, SIGINT and SIGTERM and no
  // blocked signals, whatever the parent set up for itself.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment = {});
  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Reads both streams until the child has ended and nothing more is waiting
  // in them (a grandchild that keeps them open does not hold this up), or
  // until the time limit. `onOutput`, when given, sees every chunk as it
  // arrives, on the calling thread; the result keeps at most
  // maxOutputBytes of each stream either way. Call once.
  ProcessResult wait(const ProcessLimits& limits,
                     const std::function<void(OutputStream, const std::string&)>& onOutput = {});

  // Sends `sig` unless the child has already been reaped (then false: the
  // pid may belong to another process by now). Safe from any thread.
  bool signal(int sig);

 private:
  bool reapNow(int& status);  // WNOHANG; under mutex_
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::mutex mutex_;
  bool reaped_ = false;
};

// Starts the program, waits for it within the limits, and returns what it did.
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessLimits& limits, const std::map<std::string, std::string>& environment = {});

// Starts a program that is not waited for (it outlives this process).
void startDetached(const std::filesystem::path& program, const std::vector<std::string>& args);

// The running executable and its folder (from /proc/self/exe); the folder
// falls back to the working directory when the link cannot be read.
std::filesystem::path executablePath();
std::filesystem::path executableDir();

}  // namespace tpv::common
