#include "desktop/update_check.h"

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifndef TPV_DEFAULT_UPDATE_FEED
#define TPV_DEFAULT_UPDATE_FEED ""
#endif

namespace tpv::desktop {

namespace {

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

std::vector<long> versionParts(std::string v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.erase(0, 1);
  v = v.substr(0, v.find_first_of("-+"));
  std::vector<long> parts;
  std::istringstream in(v);
  std::string item;
  while (std::getline(in, item, '.')) {
    try {
      parts.push_back(std::stol(item));
    } catch (...) {
      parts.push_back(0);
    }
  }
  return parts;
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (body->size() > 1024 * 1024) return 0;  // a feed answer is small; stop runaway bodies
  body->append(data, size * count);
  return size * count;
}

const char* targetOs() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

const char* targetArch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

}  // namespace

std::string expandFeedUrl(const std::string& feed, const std::string& target, const std::string& arch,
                          const std::string& currentVersion) {
  std::string url = feed;
  replaceAll(url, "{{target}}", target);
  replaceAll(url, "{{arch}}", arch);
  replaceAll(url, "{{current_version}}", currentVersion);
  return url;
}

int compareVersions(const std::string& a, const std::string& b) {
  auto pa = versionParts(a), pb = versionParts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string configuredFeedUrl(const std::filesystem::path& appDataDir) {
  std::ifstream in(appDataDir / "host-settings.json");
  if (in) {
    auto settings = nlohmann::json::parse(in, nullptr, false);
    if (settings.is_object() && settings.contains("updateFeedUrl") && settings["updateFeedUrl"].is_string()) {
      return settings["updateFeedUrl"].get<std::string>();
    }
  }
  return TPV_DEFAULT_UPDATE_FEED;
}

UpdateInfo checkForUpdate(const std::string& feedUrl, const std::string& currentVersion) {
  UpdateInfo info;
  if (feedUrl.empty()) return info;  // no feed configured: honestly no update
  if (feedUrl.rfind("https://", 0) != 0 && feedUrl.rfind("http://", 0) != 0) {
    throw std::runtime_error("La dirección de actualizaciones debe empezar por http:// o https://");
  }
  std::string url = expandFeedUrl(feedUrl, targetOs(), targetArch(), currentVersion);

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("Error al buscar actualizaciones: no se pudo iniciar el cliente HTTP");
  std::string body;
  char errorText[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 15000L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "tpv-velmor-updater");
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) {
    throw std::runtime_error(std::string("Error al buscar actualizaciones: ") +
                             (errorText[0] ? errorText : curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 204) return info;
  if (status != 200) {
    throw std::runtime_error("Error al buscar actualizaciones: el servidor respondió HTTP " + std::to_string(status));
  }
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string()) {
    throw std::runtime_error("Error al buscar actualizaciones: respuesta del servidor no válida");
  }
  std::string version = doc["version"].get<std::string>();
  if (compareVersions(version, currentVersion) <= 0) return info;
  info.available = true;
  info.version = version;
  if (doc.contains("notes") && doc["notes"].is_string()) info.notes = doc["notes"].get<std::string>();
  if (doc.contains("pub_date") && doc["pub_date"].is_string()) info.date = doc["pub_date"].get<std::string>();
  return info;
}

}  // namespace tpv::desktop
