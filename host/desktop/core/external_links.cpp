#include "desktop/external_links.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tpv::desktop {

bool isExternalAddressAllowed(const std::string& uri) {
  if (std::any_of(uri.begin(), uri.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) return false;
  auto colon = uri.find(':');
  if (colon == std::string::npos || colon + 1 >= uri.size()) return false;
  std::string scheme = uri.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::array<const char*, 4> allowed = {"http", "https", "mailto", "tel"};
  bool ok = std::any_of(allowed.begin(), allowed.end(), [&](const char* s) { return scheme == s; });
  if (!ok) return false;
  if (scheme == "http" || scheme == "https") {
    // Needs a host: "http://x"
    return uri.compare(colon, 3, "://") == 0 && uri.size() > colon + 3;
  }
  return true;
}

std::string externalAddressRefusal(const std::string& uri) {
  return "Dirección no permitida: \"" + uri + "\". Solo se pueden abrir direcciones http, https, mailto y tel.";
}

}  // namespace tpv::desktop
