// Test helper: runs a program with extra environment and captures its output.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
