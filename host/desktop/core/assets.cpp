/*
 * Answers a request for a web asset: the URL path is normalised to a relative one, read from a
 * source and sent with a content type chosen by extension. A path that cannot be normalised gives
 * 400, and a missing file gives 404 or the start page. DirectoryAssetSource joins its argument to
 * the root as it stands, so normalizeAssetPath has to run first, as serveAsset does.
 */
#include "desktop/assets.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace tpv::desktop {

std::optional<std::string> DirectoryAssetSource::read(const std::string& path) const {
  auto full = root_ / path;
  std::error_code ec;
  // The error_code overload turns file system errors into "not found" where the other would throw.
  // Folders are turned away here too.
  if (!std::filesystem::is_regular_file(full, ec)) return std::nullopt;
  std::ifstream in(full, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string mimeTypeFor(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "application/xml"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"avif", "image/avif"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"wasm", "application/wasm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
  };
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name: "v1.2/readme" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  std::string ext = path.substr(dot + 1);
  // The parameter is unsigned char because std::tolower is undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool lastSegmentHasExtension(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return last.find('.') != std::string::npos;
}

}  // namespace

std::optional<std::string> normalizeAssetPath(const std::string& urlPath) {
  // The query is cut before decoding, so an encoded %3F stays part of the file name.
  std::string raw = urlPath.substr(0, urlPath.find_first_of("?#"));
  std::string decoded;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%') {
      // Two digits must follow the percent sign: "%41" passes with 2 < 3, while "%4" is refused.
      if (i + 2 >= raw.size()) return std::nullopt;
      int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      decoded.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      decoded.push_back(raw[i]);
    }
  }
  // The checks run on the decoded text, so "%2e%2e" is caught below just like "..".
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) return std::nullopt;
  // Rebuild from segments, refusing any attempt to climb out of the root.
  std::string out;
  std::istringstream segments(decoded);
  std::string seg;
  while (std::getline(segments, seg, '/')) {
    // Skipping empty segments drops the leading slash as well: "/a//b/./c" becomes "a/b/c". An
    // absolute path would replace the root when joined to it.
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += seg;
  }
  // "/" gives "index.html" and "/docs/" gives "docs/index.html". back() is reached only when out
  // has text, so decoded is not empty there.
  if (out.empty() || decoded.back() == '/') out += out.empty() ? "index.html" : "/index.html";
  return out;
}

AssetResponse serveAsset(const AssetSource& source, const std::string& urlPath) {
  auto path = normalizeAssetPath(urlPath);
  if (!path) return {400, "text/plain; charset=utf-8", "Ruta no válida"};
  if (auto body = source.read(*path)) return {200, mimeTypeFor(*path), std::move(*body)};
  // A missing "pedidos/12" gets the start page with status 200, so that the page can handle the
  // route itself. A missing "app.js" stays a 404, since HTML in place of a script would only hide
  // the error.
  if (!lastSegmentHasExtension(*path)) {
    if (auto index = source.read("index.html")) return {200, mimeTypeFor("index.html"), std::move(*index)};
  }
  return {404, "text/plain; charset=utf-8", "No encontrado: " + *path};
}

}  // namespace tpv::desktop
