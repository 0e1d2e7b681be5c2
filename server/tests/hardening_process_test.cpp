// The real tpv-server executable against hostile input: bodies nested
// deeply enough to overflow a recursive reader, and the files it keeps.
#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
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
  // A server may answer before a large body is all sent, and close.
  HardeningProcessTest() { std::signal(SIGPIPE, SIG_IGN); }

  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--port", "0", "--data-dir", dataDir().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<ServerChild>(args);
    port_ = server_->waitForPort();
    ASSERT_NE(port_, 0) << server_->output();
    cli_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    cli_->set_read_timeout(20);
  }

  // Signs in as the installation's administrador (installation.json beside
  // the executable); every later request of cli_ carries the session.
  void signInAsAdministrador() {
    auto res = cli_->Post("/api/session", R"({"userId":1,"pin":"1234"})", "application/json");
    ASSERT_TRUE(res && res->status == 200) << (res ? res->body : httplib::to_string(res.error()));
    cli_->set_default_headers({{"X-TPV-Session", bodyJson(res)["session"].get<std::string>()}});
  }

  fs::path dataDir() const { return tmp_.path() / "data"; }

  TempDir tmp_;
  std::unique_ptr<ServerChild> server_;
  std::unique_ptr<httplib::Client> cli_;
  int port_ = 0;
};

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string nestedObjects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"aeat\":";
  return text + "1" + std::string(levels, '}');
}

std::string nestedArrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(HardeningProcessTest, DeeplyNestedBodiesAreRefusedAndTheServerKeepsAnswering) {
  start();
  signInAsAdministrador();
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

TEST_F(HardeningProcessTest, StartUpLeavesTheDataFolderToItsOwnerOnly) {
  fs::create_directories(dataDir() / "screenshots");
  for (const char* name : {"devices.json", "printerSettings.json", "screenshots/caja.png"})
    writeFile(dataDir() / name, name == std::string("devices.json") ? R"({"devices":[]})" : "{}");
  for (const char* name : {"", "screenshots"}) fs::permissions(dataDir() / name, fs::perms::all);
  for (const char* name : {"devices.json", "printerSettings.json", "screenshots/caja.png"})
    fs::permissions(dataDir() / name, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
  start();
  auto modeOf = [](const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; };
  const auto privateFile = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(modeOf(dataDir()), fs::perms::owner_all);
  EXPECT_EQ(modeOf(dataDir() / "screenshots"), fs::perms::owner_all);
  for (const char* name : {"tpv-velmor.db", "devices.json", "printerSettings.json", "screenshots/caja.png"})
    EXPECT_EQ(modeOf(dataDir() / name), privateFile) << name;
}

TEST_F(HardeningProcessTest, ThePrinterReachesOnlyTheDestinationsTheServerWasStartedWith) {
  const fs::path folder = tmp_.path() / "impresora";
  const fs::path outside = tmp_.path() / "fuera";
  fs::create_directories(folder);
  fs::create_directories(outside);
  writeFile(outside / "secret", "intacto");
  start({"--printer-file-dir", folder.string(), "--printer-port", "41234"});
  signInAsAdministrador();
  auto saveInterface = [&](const std::string& interface) {
    return cli_->Post("/api/invoke/write_json_config", json{{"config", {{"interface", interface}}}}.dump(),
                      "application/json");
  };
  auto print = [&] {
    auto res = cli_->Post("/api/printer/print-sequence", R"({"sequence":"Hola"})", "application/json");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "");
    return bodyJson(res);
  };

  const std::string ticket = "file:" + (folder / "ticket.bin").string();
  auto res = saveInterface(ticket);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(print()["code"], 0);
  EXPECT_NE(readAll(folder / "ticket.bin").find("Hola"), std::string::npos);

  for (const std::string& refused : {"file:" + (outside / "secret").string(), std::string("file:/etc/cron.d/tpv"),
                                     "file:" + folder.string() + "/../fuera/secret", std::string("tcp://127.0.0.1:22"),
                                     std::string("/dev/null")}) {
    res = saveInterface(refused);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << refused;
    EXPECT_NE(bodyJson(res)["error"].get<std::string>().find("Destino de impresora no permitido"), std::string::npos)
        << res->body;
  }
  EXPECT_EQ(saveInterface("tcp://127.0.0.1:41234")->status, 200);  // the port named at start
  res = cli_->Get("/api/printer/settings");
  ASSERT_TRUE(res);
  EXPECT_EQ(bodyJson(res)["interface"], "tcp://127.0.0.1:41234");

  // Options written by another program are refused by the tool itself.
  writeFile(dataDir() / "printerSettings.json", json{{"interface", "file:" + (outside / "secret").string()}}.dump());
  const json run = print();
  EXPECT_EQ(run["code"], 3);
  EXPECT_NE(run["stderr"].get<std::string>().find("Destino de impresora no permitido"), std::string::npos) << run;
  EXPECT_EQ(readAll(outside / "secret"), "intacto");
}

TEST_F(HardeningProcessTest, WithoutAPrinterFolderNoFileIsAPrinter) {
  start();
  signInAsAdministrador();
  const json config = {{"config", {{"interface", "file:" + (tmp_.path() / "ticket.bin").string()}}}};
  auto res = cli_->Post("/api/invoke/write_json_config", config.dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_NE(res->body.find("--printer-file-dir"), std::string::npos) << res->body;
  EXPECT_EQ(cli_->Get("/api/printer/settings")->status, 404);
}

}  // namespace
}  // namespace tpv::server::test
