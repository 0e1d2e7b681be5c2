// thermal-printer-cli: prints the terminal's tickets and opens the cash drawer.
#include <csignal>
#include <iostream>

#include "printer/cli.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a printer closing the connection is reported, not fatal
  std::vector<std::string> args(argv + 1, argv + argc);
  return tpv::printer::runCli(args, std::cout, std::cerr);
}
