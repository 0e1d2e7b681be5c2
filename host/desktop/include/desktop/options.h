// Command-line options of tpv-velmor (all optional; staff start it bare).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tpv::desktop {

struct Options {
  std::optional<std::filesystem::path> assetsDir;   // --assets DIR: serve tpv://app/ from a folder
  std::optional<std::filesystem::path> selfTest;    // --self-test FILE.js: run, report on stdout, exit
  std::optional<std::filesystem::path> screenshot;  // --screenshot FILE.png: save the window, exit
  std::optional<std::filesystem::path> installation;  // --installation FILE: business holder, first PINs
  int selfTestTimeoutSeconds = 30;
  bool showHelp = false;
};

// Throws std::invalid_argument with a Spanish message on bad input.
Options parseOptions(const std::vector<std::string>& args);

std::string usageText();

}  // namespace tpv::desktop
