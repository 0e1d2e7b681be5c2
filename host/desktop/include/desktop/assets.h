// Serving the web client's files under tpv://app/: path rules and MIME types,
// independent of where the bytes come from (packed resources or a folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tpv::desktop {

// Where asset bytes come from. `path` is relative, without a leading slash.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual std::optional<std::string> read(const std::string& path) const = 0;
};

// Reads files below a folder (development and tests); never leaves it.
class DirectoryAssetSource : public AssetSource {
 public:
  explicit DirectoryAssetSource(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<std::string> read(const std::string& path) const override;

 private:
  std::filesystem::path root_;
};

struct AssetResponse {
  int status = 200;
  std::string mimeType;
  std::string body;
};

// MIME type by file extension; "application/octet-stream" when unknown.
std::string mimeTypeFor(const std::string& path);

// Turns the path part of a tpv://app address into a relative asset path:
// drops the query and fragment, decodes %XX, maps "" and "/" to index.html.
// nullopt for paths that try to leave the root ("..", backslashes, NUL).
std::optional<std::string> normalizeAssetPath(const std::string& urlPath);

// Serves one request: the file if present; index.html for unknown paths whose
// last segment has no extension (client-side routes); otherwise 404.
AssetResponse serveAsset(const AssetSource& source, const std::string& urlPath);

}  // namespace tpv::desktop
