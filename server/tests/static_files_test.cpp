// The web client folder: MIME types, the fallback to index.html for the
// client's own routes, and no way out of the folder.
#include <gtest/gtest.h>

#include "server/static_files.h"
#include "test_support.h"

namespace tpv::server::test {
namespace {

namespace fs = std::filesystem;

class StaticFilesTest : public ::testing::Test {
 protected:
  StaticFilesTest() {
    dist_ = tmp_.path() / "dist";
    writeFile(dist_ / "index.html", "<!doctype html><title>TPV</title>");
    writeFile(dist_ / "assets" / "app-1234.js", "console.log('tpv')");
    writeFile(dist_ / "assets" / "app.css", "body{}");
    writeFile(dist_ / "icons" / "icon.svg", "<svg/>");
    writeFile(dist_ / "manifest.webmanifest", "{}");
    writeFile(dist_ / "fonts" / "inter.woff2", "wOF2");
    writeFile(tmp_.path() / "secret.txt", "TOP SECRET");
    fs::create_symlink(tmp_.path() / "secret.txt", dist_ / "leak.txt");

    ServerConfig config;
    config.staticDir = dist_;
    server_ = std::make_unique<RunningServer>(std::move(config), fake_.fn());
    cli_ = server_->client();
  }

  TempDir tmp_;
  fs::path dist_;
  FakeDispatcher fake_;
  std::unique_ptr<RunningServer> server_;
  std::unique_ptr<httplib::Client> cli_;
};

TEST_F(StaticFilesTest, ServesFilesWithTheirMimeType) {
  const struct {
    const char* path;
    const char* type;
    const char* body;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "<!doctype html><title>TPV</title>"},
      {"/index.html", "text/html; charset=utf-8", "<!doctype html><title>TPV</title>"},
      {"/assets/app-1234.js", "text/javascript; charset=utf-8", "console.log('tpv')"},
      {"/assets/app.css", "text/css; charset=utf-8", "body{}"},
      {"/icons/icon.svg", "image/svg+xml", "<svg/>"},
      {"/manifest.webmanifest", "application/manifest+json", "{}"},
      {"/fonts/inter.woff2", "font/woff2", "wOF2"},
  };
  for (const auto& c : cases) {
    auto res = cli_->Get(c.path);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, 200) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.path;
    EXPECT_EQ(res->body, c.body) << c.path;
  }
}

TEST_F(StaticFilesTest, UnknownPathsGetIndexHtmlButApiPathsDoNot) {
  for (const char* path : {"/historial", "/ajustes/tema", "/assets/"}) {
    auto res = cli_->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, "<!doctype html><title>TPV</title>") << path;
  }
  auto res = cli_->Get("/api/unknown");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_NE(res->get_header_value("Content-Type").find("application/json"), std::string::npos);
}

TEST_F(StaticFilesTest, NothingOutsideTheFolderIsServed) {
  for (const char* path : {"/../secret.txt", "/assets/../../secret.txt", "/%2e%2e/secret.txt",
                           "/assets/%2E%2E/%2e%2e/secret.txt", "/..%2fsecret.txt", "/leak.txt"}) {
    auto res = cli_->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->body.find("TOP SECRET"), std::string::npos) << path;
    EXPECT_EQ(res->status, 403) << path;
  }
}

TEST(StaticFilesMime, UnknownExtensionsAreOctetStream) {
  EXPECT_EQ(StaticFiles::mimeTypeFor("a/b.bin"), "application/octet-stream");
  EXPECT_EQ(StaticFiles::mimeTypeFor("noext"), "application/octet-stream");
  EXPECT_EQ(StaticFiles::mimeTypeFor("UPPER.PNG"), "image/png");
}

TEST(StaticFilesRoot, MissingFolderIsRefusedAtStartUp) {
  TempDir tmp;
  EXPECT_THROW(StaticFiles(tmp.path() / "missing"), fs::filesystem_error);
  writeFile(tmp.path() / "file", "x");
  EXPECT_THROW(StaticFiles(tmp.path() / "file"), fs::filesystem_error);
}

}  // namespace
}  // namespace tpv::server::test
