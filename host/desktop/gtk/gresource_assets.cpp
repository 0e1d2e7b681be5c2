#include "gresource_assets.h"

#include <gio/gio.h>

namespace tpv::desktop {

namespace {
constexpr const char* kClientPrefix = "/com/elvelmor/tpv/app/";
constexpr const char* kFallbackPrefix = "/com/elvelmor/tpv/fallback/";
}  // namespace

std::optional<std::string> GResourceAssetSource::read(const std::string& path) const {
  std::string key = prefix_ + path;
  GBytes* bytes = g_resources_lookup_data(key.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data ? data : "", size);
  g_bytes_unref(bytes);
  return out;
}

GResourceAssetSource GResourceAssetSource::packedClientOrFallback() {
  GResourceAssetSource client(kClientPrefix);
  if (client.read("index.html")) return client;
  return GResourceAssetSource(kFallbackPrefix);
}

bool GResourceAssetSource::isFallback() const { return prefix_ == kFallbackPrefix; }

}  // namespace tpv::desktop
