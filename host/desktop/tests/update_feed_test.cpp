// The update check against a local feed, and the default of no feed.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "desktop/update_check.h"

using namespace tpv::desktop;

namespace {

class Feed : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get(R"(/api/updates/([^/]+)/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      lastPath_ = req.path;
      if (mode_ == "newer") res.set_content(R"({"version":"0.2.0","notes":"Mejoras","pub_date":"2024-06-01"})", "application/json");
      else if (mode_ == "same") res.set_content(R"({"version":"0.1.0"})", "application/json");
      else if (mode_ == "none") res.status = 204;
      else if (mode_ == "garbage") res.set_content("<html>", "text/html");
      else res.status = 500;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }
  std::string feed() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/api/updates/{{target}}/{{arch}}/{{current_version}}";
  }
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string mode_, lastPath_;
};

TEST_F(Feed, EmptyFeedMeansNoUpdateWithoutAnyRequest) {
  auto info = checkForUpdate("", "0.1.0");
  EXPECT_FALSE(info.available);
  EXPECT_TRUE(lastPath_.empty());
}

TEST_F(Feed, NewerVersionIsOfferedWithNotes) {
  mode_ = "newer";
  auto info = checkForUpdate(feed(), "0.1.0");
  EXPECT_TRUE(info.available);
  EXPECT_EQ(info.version, "0.2.0");
  EXPECT_EQ(info.notes, "Mejoras");
  EXPECT_EQ(info.date, "2024-06-01");
  EXPECT_NE(lastPath_.find("/0.1.0"), std::string::npos);
  EXPECT_EQ(lastPath_.find("{{"), std::string::npos);
}

TEST_F(Feed, SameVersionOr204IsNoUpdate) {
  mode_ = "same";
  EXPECT_FALSE(checkForUpdate(feed(), "0.1.0").available);
  mode_ = "none";
  EXPECT_FALSE(checkForUpdate(feed(), "0.1.0").available);
}

TEST_F(Feed, ServerErrorsAndBadAnswersAreReportedNotHidden) {
  mode_ = "error";
  EXPECT_THROW(checkForUpdate(feed(), "0.1.0"), std::runtime_error);
  mode_ = "garbage";
  EXPECT_THROW(checkForUpdate(feed(), "0.1.0"), std::runtime_error);
  EXPECT_THROW(checkForUpdate("ftp://127.0.0.1/x", "0.1.0"), std::runtime_error);
  EXPECT_THROW(checkForUpdate("http://127.0.0.1:1/api", "0.1.0"), std::runtime_error);  // nothing listens
}

}  // namespace
