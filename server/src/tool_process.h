// Runs one external program to completion with a time limit: argv list via
// posix_spawn (never a shell), standard output and error captured, no
// standard input, and none of the server's other descriptors inherited.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tpv::server {

struct ToolProcessResult {
  std::optional<int> exitCode;  // absent when ended by a signal
  std::optional<int> signal;
  std::string stdoutText;
  std::string stderrText;
  bool timedOut = false;  // killed because it outlived the limit
};

// The program could not be started (missing, not executable, no resources).
struct ToolStartError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ToolProcessLimits {
  std::chrono::milliseconds timeLimit{30000};
  std::size_t maxOutputBytes = 1024 * 1024;  // per stream; the rest is discarded
};

// argv[0] is the program path itself; `args` follow it unchanged.
ToolProcessResult runToolProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const ToolProcessLimits& limits);

// Folder of the running executable (from /proc/self/exe).
std::filesystem::path runningExecutableDir();

}  // namespace tpv::server
