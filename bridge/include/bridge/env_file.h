#pragma once
#include <filesystem>
#include <map>
#include <string>

namespace aeat {

// KEY=VALUE lines; '#' comments, optional quotes, optional "export ".
std::map<std::string, std::string> readEnvFile(const std::filesystem::path& file);

// The process environment first, then the .env file.
std::string lookupSetting(const std::string& key, const std::map<std::string, std::string>& envFile);

}  // namespace aeat
