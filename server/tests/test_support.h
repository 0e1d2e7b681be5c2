// Helpers shared by the server tests.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server/command_fn.h"
#include "server/tpv_server.h"
#include <memory>
#include <thread>

namespace tpv::server::test {

// A fresh folder under the system temp dir, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& file, std::string_view content);

// Records every command it receives and answers with `respond`.
class FakeDispatcher {
 public:
  struct Call {
    std::string command;
    nlohmann::json args;
    host::CallerTokens tokens;
  };

  std::function<host::CommandResult(std::string_view, const nlohmann::json&)> respond =
      [](std::string_view, const nlohmann::json&) { return host::CommandResult{}; };

  CommandFn fn();
  std::vector<Call> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// The session every test client sends unless a test says otherwise.
inline constexpr const char* kTestSession = "sesion-de-prueba";

// Staff for in-process servers: kTestSession is Ramiro's (administrador);
// tests add sessions and authorization tokens. Order claims succeed once
// per order and kind, like the store's.
class FakeStaff : public host::StaffAccess {
 public:
  FakeStaff();
  void addSession(const std::string& token, host::Caller caller);
  void endSession(const std::string& token);
  // A one-use token lifting its holder to `role`.
  void addAuthorization(const std::string& token, host::Role role);

  std::optional<host::Caller> authenticate(std::string_view sessionToken) override;
  host::CommandResult permit(const host::CallerTokens& tokens, host::Role needed, std::string_view what) override;
  bool claimOrderOnce(host::OrderOnceKind kind, std::int64_t orderId) override;
  void releaseOrderOnce(host::OrderOnceKind kind, std::int64_t orderId) override;

  // What permit() was asked for, in order ("<role> <what>").
  std::vector<std::string> permits() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, host::Caller> sessions_;
  std::map<std::string, host::Role> authorizations_;
  std::set<std::pair<int, std::int64_t>> claimed_;
  std::vector<std::string> permits_;
};

host::CommandResult okResult(nlohmann::json value);
host::CommandResult errorResult(host::CommandStatus status, std::string error, std::string code = {});

// Parses a response body, failing the test (via an empty object) if it is not JSON.
nlohmann::json bodyJson(const httplib::Result& res);

// A TpvServer on a free loopback port, served from a background thread and
// capturing its request log; a FakeStaff unless the config names its staff.
class RunningServer {
 public:
  RunningServer(ServerConfig config, CommandFn invoke);
  ~RunningServer();

  int port() const { return port_; }
  // Sends kTestSession in X-TPV-Session unless a request names another.
  std::unique_ptr<httplib::Client> client() const;
  std::vector<std::string> logLines() const;
  // The log line is written after the answer is sent; wait (up to 5 s) for
  // at least `count` lines.
  std::vector<std::string> waitForLogLines(std::size_t count) const;

 private:
  mutable std::mutex logMutex_;
  std::vector<std::string> log_;
  std::unique_ptr<TpvServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tpv::server::test
