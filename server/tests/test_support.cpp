#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>

namespace tpv::server::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tpv-server-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
}

CommandFn FakeDispatcher::fn() {
  return [this](std::string_view command, const nlohmann::json& args) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({std::string(command), args});
    }
    return respond(command, args);
  };
}

std::vector<FakeDispatcher::Call> FakeDispatcher::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

host::CommandResult okResult(nlohmann::json value) {
  host::CommandResult result;
  result.value = std::move(value);
  return result;
}

host::CommandResult errorResult(host::CommandStatus status, std::string error) {
  host::CommandResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

nlohmann::json bodyJson(const httplib::Result& res) {
  if (!res) {
    ADD_FAILURE() << "no response: " << httplib::to_string(res.error());
    return nlohmann::json::object();
  }
  try {
    return nlohmann::json::parse(res->body);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "body is not JSON (" << e.what() << "): " << res->body;
    return nlohmann::json::object();
  }
}

RunningServer::RunningServer(ServerConfig config, CommandFn invoke) {
  config.host = "127.0.0.1";
  config.port = 0;
  config.logLine = [this](const std::string& line) {
    std::lock_guard lock(logMutex_);
    log_.push_back(line);
  };
  server_ = std::make_unique<TpvServer>(std::move(config), std::move(invoke));
  port_ = server_->bind();
  if (port_ == 0) throw std::runtime_error("could not bind a loopback port");
  thread_ = std::thread([this] { server_->run(); });
}

RunningServer::~RunningServer() {
  server_->stop();
  thread_.join();
}

std::unique_ptr<httplib::Client> RunningServer::client() const {
  auto cli = std::make_unique<httplib::Client>("127.0.0.1", port_);
  cli->set_connection_timeout(5);
  cli->set_read_timeout(5);
  return cli;
}

std::vector<std::string> RunningServer::logLines() const {
  std::lock_guard lock(logMutex_);
  return log_;
}

std::vector<std::string> RunningServer::waitForLogLines(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto lines = logLines();
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lines = logLines();
  }
  return lines;
}

}  // namespace tpv::server::test
