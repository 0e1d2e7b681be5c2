// Routing of page calls: host facilities, store commands on the worker pool
// with replies back on the UI thread, and refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "host/dispatcher.h"
#include "desktop/host_bridge.h"
#include "host/db_state.h"
#include "host/installation.h"
#include "host/startup.h"

namespace fs = std::filesystem;
using namespace tpv::desktop;
using nlohmann::json;

namespace {

// Records what the bridge asks of the window; "main thread" is the test thread.
class FakeBackend : public PlatformBackend {
 public:
  void runOnMainThread(std::function<void()> task) override {
    std::lock_guard l(m_);
    queue_.push_back(std::move(task));
    cv_.notify_all();
  }
  void emitToPage(const std::string& event, const json& payload) override { events.push_back({event, payload}); }
  void setMenu(const std::vector<Submenu>& m) override { menus = m; }
  std::string openExternal(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  void quit(int code) override { quitCode = code; }

  // Runs queued main-thread tasks until `done` holds or 10 s pass.
  bool pumpUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      std::unique_lock l(m_);
      if (!cv_.wait_until(l, deadline, [&] { return !queue_.empty(); })) return false;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      l.unlock();
      task();
    }
    return true;
  }

  std::vector<std::pair<std::string, json>> events;
  std::vector<Submenu> menus;
  std::vector<std::string> opened;
  std::optional<int> quitCode;
  std::thread::id mainThread = std::this_thread::get_id();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tpv-bridge-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    auto state = tpv::host::openStore(dir_);
    tpv::host::StaffSettings staff;
    staff.pinIterations = 1000;  // quick sign-in
    staff.installation.defaultUserPins = {{"Ramiro", "1234"}, {"Celia", "5678"}};
    tpv::host::createDefaultUsers(*state, staff.installation, staff.pinIterations);
    auto dispatcher = std::make_shared<tpv::host::Dispatcher>(state, tpv::host::HostPaths{dir_, dir_ / "dl"}, staff);
    bridge_ = std::make_unique<HostBridge>(backend_, dispatcher, HostBridgeConfig{dir_, dir_ / "bin", 3});
    admin_ = signIn(1, "1234");
  }

  // The session token of that user, signed in through the bridge.
  std::string signIn(int userId, const std::string& pin) {
    auto reply = call("start_session", {{"userId", userId}, {"pin", pin}});
    EXPECT_EQ(reply["ok"], true) << reply;
    return reply["value"].value("session", std::string());
  }

  // The arguments with the reserved "session" key, as the page sends them.
  static json as(const std::string& session, json args = json::object()) {
    args["session"] = session;
    return args;
  }
  void TearDown() override {
    bridge_.reset();
    fs::remove_all(dir_);
  }

  // Calls and waits for the reply, checking it arrives on the test ("UI") thread.
  json call(const std::string& command, const json& args = json::object()) {
    std::optional<json> reply;
    bridge_->invoke(command, args, [&](const std::string& text) {
      EXPECT_EQ(std::this_thread::get_id(), backend_.mainThread);
      reply = json::parse(text);
    });
    EXPECT_TRUE(backend_.pumpUntil([&] { return reply.has_value(); })) << command;
    return reply.value_or(json());
  }

  fs::path dir_;
  FakeBackend backend_;
  std::unique_ptr<HostBridge> bridge_;
  std::string admin_;
};

TEST_F(Bridge, HostFacilitiesAnswer) {
  auto info = call("host_app_info");
  EXPECT_EQ(info["value"]["version"], "0.1.0");
  EXPECT_EQ(info["value"]["identifier"], "com.elvelmor.tpv");
  EXPECT_EQ(call("host_app_data_dir")["value"], dir_.string());
  EXPECT_EQ(call("host_update_check")["value"], json({{"available", false}}));  // no feed set
  EXPECT_FALSE(call("host_update_install")["ok"]);

  EXPECT_TRUE(call("host_open_url", {{"url", "https://elvelmor.es"}})["ok"]);
  auto refused = call("host_open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(refused["ok"]);
  EXPECT_EQ(backend_.opened, std::vector<std::string>{"https://elvelmor.es"});

  EXPECT_TRUE(call("host_emit_event", {{"event", "open-about-dialog"}, {"payload", {{"id", "about"}}}})["ok"]);
  ASSERT_EQ(backend_.events.size(), 1u);
  EXPECT_EQ(backend_.events[0].first, "open-about-dialog");

  EXPECT_TRUE(call("host_set_default_menu")["ok"]);
  ASSERT_EQ(backend_.menus.size(), 2u);
  EXPECT_EQ(backend_.menus[0].title, "About");
  EXPECT_EQ(backend_.menus[1].title, "Ayuda");
  EXPECT_EQ(backend_.menus[1].items.at(0).text, "Acerca de TPV El Velmor");
  EXPECT_EQ(backend_.menus[1].items.at(0).event, "open-about-dialog");
  EXPECT_FALSE(call("host_set_menu", {{"menus", {{{"title", 3}}}}})["ok"]);

  EXPECT_TRUE(call("host_exit", {{"code", 4}})["ok"]);
  EXPECT_EQ(backend_.quitCode, 4);
}

TEST_F(Bridge, PrinterSettingsAreReadBackAfterWriting) {
  EXPECT_EQ(call("host_read_json_config"), json({{"ok", true}, {"value", nullptr}}));
  const json options = {{"type", "star"}, {"interface", "tcp://10.0.0.5"}, {"options", {{"timeout", 3000}}}};
  ASSERT_TRUE(call("write_json_config", as(admin_, {{"config", options}}))["ok"]);
  EXPECT_EQ(call("host_read_json_config")["value"], options);
  std::ofstream(dir_ / "printerSettings.json") << "{roto";
  EXPECT_FALSE(call("host_read_json_config")["ok"]);
}

TEST_F(Bridge, RefusalsComeBackAsErrorText) {
  const std::vector<std::pair<std::string, json>> cases = {
      {"no_such_command", json::object()},
      {"host_no_such_facility", json::object()},
      {"host_companion_run", {{"program", "sh"}, {"args", {"-c", "id"}}}},
      {"host_companion_run", {{"program", "thermal-printer-cli"}, {"args", "not a list"}}},
      {"host_companion_spawn", {{"program", "/usr/bin/env"}}},
      {"host_companion_kill", {{"pid", 1}}},
      {"host_open_url", {{"url", 42}}},
      {"delete_product", as(admin_, {{"id", 3.5}})},
      {"create_user", as(admin_, {{"user", {{"id", 3}, {"name", "Ana"}, {"pin", "0000"}}}})},
      {"get_products", json::object()},
  };
  for (const auto& [command, args] : cases) {
    auto reply = call(command, args);
    EXPECT_EQ(reply["ok"], false) << command << " " << args;
    EXPECT_TRUE(reply["error"].is_string() && !reply["error"].get<std::string>().empty()) << command;
  }
}

TEST_F(Bridge, ConcurrentStoreCommandsAllComplete) {
  int replies = 0;
  for (int i = 0; i < 10; ++i) {
    json order = {{"id", 1000 + i}, {"date", "2024-05-01"}, {"total", 2.5}, {"change", 0}, {"totalPaid", 0},
                  {"itemCount", 1}, {"tableNumber", i}, {"paymentMethod", "efectivo"}, {"ticketPath", nullptr},
                  {"status", "inProgress"}, {"items", json::array()}};
    bridge_->invoke("create_order", as(admin_, {{"order", order}}), [&](const std::string& text) {
      EXPECT_TRUE(json::parse(text)["ok"]) << text;
      ++replies;
    });
  }
  ASSERT_TRUE(backend_.pumpUntil([&] { return replies == 10; }));
  auto orders = call("get_orders", as(admin_))["value"];
  ASSERT_EQ(orders.size(), 10u);
  EXPECT_EQ(call("greet", {{"name", "Ana"}})["ok"], true);
}

TEST_F(Bridge, TheSessionTravelsInReservedKeysAndRefusalsCarryTheirCode) {
  const std::string celia = signIn(2, "5678");
  // The reserved keys are the caller's tokens, not the command's arguments.
  auto session = call("get_session", as(celia));
  ASSERT_EQ(session["ok"], true) << session;
  EXPECT_EQ(session["value"]["user"]["name"], "Celia");

  EXPECT_EQ(call("get_products"), json::parse(R"({"ok":false,"error":"Inicie sesión para continuar","code":"SESSION_REQUIRED"})"));
  EXPECT_EQ(call("clear_all_data", as(celia)),
            json::parse(R"({"ok":false,"error":"Esta acción requiere el rol de administrador","code":"ROLE_REQUIRED",)"
                        R"("role":"administrador"})"));

  // An authorization lifts one command of that session.
  auto grant = call("authorize", as(celia, {{"userId", 1}, {"pin", "1234"}}));
  ASSERT_EQ(grant["ok"], true) << grant;
  json lifted = as(celia, {{"category", {{"id", 4}, {"name", "Vinos"}}}});
  lifted["authorization"] = grant["value"]["authorization"];
  EXPECT_EQ(call("create_category", lifted)["ok"], true);
  EXPECT_EQ(call("create_category", lifted)["code"], "ROLE_REQUIRED");

  for (int i = 0; i < 5; ++i) EXPECT_EQ(call("start_session", {{"userId", 2}, {"pin", "0000"}})["code"], "PIN_INCORRECT");
  auto locked = call("start_session", {{"userId", 2}, {"pin", "5678"}});
  EXPECT_EQ(locked["code"], "PIN_LOCKED");
  EXPECT_GT(locked["retryAfter"].get<int>(), 0);

  const auto split = splitCallerTokens({{"session", "s"}, {"authorization", "a"}, {"id", 3}});
  EXPECT_EQ(split.args, json({{"id", 3}}));
  EXPECT_EQ(split.tokens.session, "s");
  EXPECT_EQ(split.tokens.authorization, "a");
}

}  // namespace
