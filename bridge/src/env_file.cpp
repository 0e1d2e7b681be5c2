#include "bridge/env_file.h"

#include <cstdlib>
#include <fstream>

#include "bridge/nif.h"

namespace aeat {

std::map<std::string, std::string> readEnvFile(const std::filesystem::path& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    if (text.rfind("export ", 0) == 0) text = trimmed(text.substr(7));
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trimmed(text.substr(0, eq));
    std::string value = trimmed(text.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!key.empty()) out[key] = value;
  }
  return out;
}

std::string lookupSetting(const std::string& key, const std::map<std::string, std::string>& envFile) {
  if (const char* value = std::getenv(key.c_str()); value && *value) return value;
  auto it = envFile.find(key);
  return it == envFile.end() ? "" : it->second;
}

}  // namespace aeat
