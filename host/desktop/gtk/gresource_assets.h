// Web client files packed into the binary as GLib resources at build time.
#pragma once

#include <string>

#include "desktop/assets.h"

namespace tpv::desktop {

class GResourceAssetSource : public AssetSource {
 public:
  explicit GResourceAssetSource(std::string prefix) : prefix_(std::move(prefix)) {}
  std::optional<std::string> read(const std::string& path) const override;

  // The built client when it was packed, else the small built-in page.
  static GResourceAssetSource packedClientOrFallback();
  bool isFallback() const;

 private:
  std::string prefix_;
};

}  // namespace tpv::desktop
