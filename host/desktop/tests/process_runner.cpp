#include "process_runner.h"

#include "common/process.h"

ProcessResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  const std::vector<std::string> args(argv.begin() + 1, argv.end());
  auto done = tpv::common::runProcess(argv.at(0), args, {std::nullopt, 64 * 1024 * 1024}, env);
  return {done.exitCode.value_or(-1), std::move(done.stdoutText), std::move(done.stderrText)};
}
