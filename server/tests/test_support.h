// Helpers shared by the server tests.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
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
  };

  std::function<host::CommandResult(std::string_view, const nlohmann::json&)> respond =
      [](std::string_view, const nlohmann::json&) { return host::CommandResult{}; };

  CommandFn fn();
  std::vector<Call> calls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

host::CommandResult okResult(nlohmann::json value);
host::CommandResult errorResult(host::CommandStatus status, std::string error);

// Parses a response body, failing the test (via an empty object) if it is not JSON.
nlohmann::json bodyJson(const httplib::Result& res);

// A TpvServer on a free loopback port, served from a background thread and
// capturing its request log.
class RunningServer {
 public:
  RunningServer(ServerConfig config, CommandFn invoke);
  ~RunningServer();

  int port() const { return port_; }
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
