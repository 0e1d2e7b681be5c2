// The real tpv-server executable against hostile input: bodies nested
// deeply enough to overflow a recursive reader, and the files it keeps.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/process.h"
#include "test_support.h"

namespace tpv::server::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// tpv-server as a child process; its output is collected while it runs.
class ServerChild {
 public:
  explicit ServerChild(std::vector<std::string> args)
      : child_(TPV_SERVER_BINARY, args), reader_([this] {
          child_.wait({}, [this](common::OutputStream, const std::string& chunk) {
            std::lock_guard lock(mutex_);
            output_ += chunk;
            changed_.notify_all();
          });
          std::lock_guard lock(mutex_);
          ended_ = true;
          changed_.notify_all();
        }) {}

  ~ServerChild() {
    child_.signal(SIGTERM);
    reader_.join();
  }

  // The port it announces, or 0 when it ends (or stays silent for 10 s) first.
  int waitForPort() {
    const std::regex ready(R"(escuchando en https?://[^\s]+:(\d+))");
    std::unique_lock lock(mutex_);
    std::smatch match;
    changed_.wait_for(lock, 10s, [&] { return ended_ || std::regex_search(output_, match, ready); });
    return ended_ || match.empty() ? 0 : std::stoi(match[1].str());
  }

  bool running() {
    std::lock_guard lock(mutex_);
    return !ended_;
  }

  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

 private:
  common::ChildProcess child_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ended_ = false;
  std::thread reader_;
};

class HardeningProcessTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--port", "0", "--data-dir", dataDir().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<ServerChild>(args);
    const int port = server_->waitForPort();
    ASSERT_NE(port, 0) << server_->output();
    cli_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    cli_->set_read_timeout(20);
  }

  fs::path dataDir() const { return tmp_.path() / "data"; }

  TempDir tmp_;
  std::unique_ptr<ServerChild> server_;
  std::unique_ptr<httplib::Client> cli_;
};

std::string nestedObjects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"aeat\":";
  return text + "1" + std::string(levels, '}');
}

std::string nestedArrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(HardeningProcessTest, DeeplyNestedBodiesAreRefusedAndTheServerKeepsAnswering) {
  start();
  constexpr std::size_t kLevels = 100000;
  // An order the store would take, but for its fiscal record: what used to
  // reach the store and be dumped recursively.
  const std::string order =
      R"({"id":1,"date":"2024-05-01","total":1,"change":0,"totalPaid":1,"itemCount":0,"tableNumber":0,)"
      R"("paymentMethod":"efectivo","status":"paid","items":[],"aeat":)" +
      nestedObjects(kLevels) + "}";
  const struct {
    const char* path;
    std::string body;
  } cases[] = {
      {"/api/invoke/create_order", nestedObjects(kLevels)},
      {"/api/invoke/create_order", nestedArrays(kLevels)},
      {"/api/invoke/create_order", R"({"order":)" + order + "}"},
      {"/api/orders", order},
      {"/api/invoke/import_data", R"({"data":{"orders":[)" + order + "]}}"},
      {"/api/devices/pair", nestedArrays(kLevels)},
      {"/api/printer/print-sequence", nestedObjects(kLevels)},
  };
  for (const auto& c : cases) {
    auto res = cli_->Post(c.path, c.body, "application/json");
    ASSERT_TRUE(res) << c.path << ": " << httplib::to_string(res.error()) << "\n" << server_->output();
    EXPECT_EQ(res->status, 400) << c.path;
    EXPECT_NE(res->body.find("niveles"), std::string::npos) << res->body;
    auto next = cli_->Get("/api/server-info");
    ASSERT_TRUE(next) << c.path << ": the server stopped answering\n" << server_->output();
    EXPECT_EQ(next->status, 200);
  }
  EXPECT_TRUE(server_->running());
  // Deep but within the limit is still an ordinary request.
  auto res = cli_->Post("/api/invoke/greet", R"({"name":"Ana","x":)" + nestedArrays(60) + "}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_NE(res->status, 400) << res->body;
}

}  // namespace
}  // namespace tpv::server::test
