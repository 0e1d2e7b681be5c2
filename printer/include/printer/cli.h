#pragma once
// The command line of thermal-printer-cli, callable in-process for tests.
#include <ostream>
#include <string>
#include <vector>

namespace tpv::printer {

// args excludes the program name. Returns the process exit code.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tpv::printer
