// Path rules and MIME types of tpv://app/, and which addresses may leave the app.
#include <gtest/gtest.h>

#include <map>

#include "desktop/assets.h"
#include "desktop/external_links.h"
#include "desktop/options.h"
#include "desktop/update_check.h"

using namespace tpv::desktop;

namespace {

class MapSource : public AssetSource {
 public:
  std::map<std::string, std::string> files;
  std::optional<std::string> read(const std::string& path) const override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
};

TEST(AssetPaths, NormalizeKeepsRequestsInsideTheRoot) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/app.js?v=3#x", "assets/app.js"},
      {"//assets/./app.js", "assets/app.js"},
      {"/docs/", "docs/index.html"},
      {"/fotos/ca%C3%B1a.png", "fotos/caña.png"},
      {"/../etc/passwd", std::nullopt},
      {"/assets/%2e%2e/%2e%2e/secret", std::nullopt},
      {"/a%5c..%5cb", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/bad%zz", std::nullopt},
      {"/cut%4", std::nullopt},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(normalizeAssetPath(in), expected) << in;
}

TEST(AssetPaths, ServesFilesRoutesAndMissingFiles) {
  MapSource src;
  src.files = {{"index.html", "<html>"}, {"assets/app.js", "js"}, {"logo.svg", "<svg/>"}};
  auto file = serveAsset(src, "/assets/app.js");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.mimeType, "text/javascript; charset=utf-8");
  EXPECT_EQ(file.body, "js");

  auto route = serveAsset(src, "/ajustes/usuarios");  // client-side route
  EXPECT_EQ(route.status, 200);
  EXPECT_EQ(route.body, "<html>");
  EXPECT_EQ(route.mimeType, "text/html; charset=utf-8");

  auto missing = serveAsset(src, "/assets/missing.js");  // a file, not a route
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(serveAsset(src, "/../x").status, 400);
}

TEST(AssetPaths, MimeTypesByExtension) {
  const std::map<std::string, std::string> cases = {
      {"a.css", "text/css; charset=utf-8"}, {"b.SVG", "image/svg+xml"},        {"c.woff2", "font/woff2"},
      {"d.webmanifest", "application/manifest+json"}, {"e.png", "image/png"}, {"f.jpeg", "image/jpeg"},
      {"g.wasm", "application/wasm"},       {"dir.v2/noext", "application/octet-stream"},
      {"h.unknown", "application/octet-stream"}};
  for (const auto& [path, mime] : cases) EXPECT_EQ(mimeTypeFor(path), mime) << path;
}

TEST(ExternalLinks, OnlyWebMailAndPhoneAddresses) {
  const std::map<std::string, bool> cases = {
      {"https://www.agenciatributaria.gob.es/", true},
      {"HTTP://example.com", true},
      {"mailto:bar@elvelmor.es", true},
      {"tel:+34600000000", true},
      {"http://", false},
      {"https:", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"tpv://app/index.html", false},
      {"smb://server/share", false},
      {"https://example.com/\nX", false},
      {"", false},
  };
  for (const auto& [uri, ok] : cases) EXPECT_EQ(isExternalAddressAllowed(uri), ok) << uri;
  EXPECT_NE(externalAddressRefusal("file:///x").find("no permitida"), std::string::npos);
}

TEST(Options, ParsesKnownOptionsAndRefusesOthers) {
  auto o = parseOptions({"--self-test", "t.js", "--screenshot", "s.png", "--assets", "dist", "--self-test-timeout", "5"});
  EXPECT_EQ(o.selfTest, std::filesystem::path("t.js"));
  EXPECT_EQ(o.screenshot, std::filesystem::path("s.png"));
  EXPECT_EQ(o.assetsDir, std::filesystem::path("dist"));
  EXPECT_EQ(o.selfTestTimeoutSeconds, 5);
  EXPECT_TRUE(parseOptions({}).selfTest == std::nullopt);
  EXPECT_THROW(parseOptions({"--self-test"}), std::invalid_argument);
  EXPECT_THROW(parseOptions({"--self-test-timeout", "0"}), std::invalid_argument);
  EXPECT_THROW(parseOptions({"--self-test-timeout", "5s"}), std::invalid_argument);
  EXPECT_THROW(parseOptions({"--remote-debugging"}), std::invalid_argument);
}

TEST(UpdateVersions, CompareAndExpandFeed) {
  EXPECT_EQ(compareVersions("0.1.0", "0.1.0"), 0);
  EXPECT_EQ(compareVersions("0.10.0", "0.9.3"), 1);
  EXPECT_EQ(compareVersions("v0.2", "0.1.9"), 1);
  EXPECT_EQ(compareVersions("0.1.0-beta", "0.1.0"), 0);
  EXPECT_EQ(compareVersions("0.0.9", "0.1.0"), -1);
  EXPECT_EQ(expandFeedUrl("https://u.example/api/updates/{{target}}/{{arch}}/{{current_version}}", "linux", "x86_64",
                          "0.1.0"),
            "https://u.example/api/updates/linux/x86_64/0.1.0");
}

}  // namespace
