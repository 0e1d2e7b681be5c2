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
  return [this](std::string_view command, const nlohmann::json& args, const host::CallerTokens& tokens) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({std::string(command), args, tokens});
    }
    return respond(command, args);
  };
}

FakeStaff::FakeStaff() { addSession(kTestSession, {1, "Ramiro", host::Role::Administrador, "", 0}); }

void FakeStaff::addSession(const std::string& token, host::Caller caller) {
  std::lock_guard lock(mutex_);
  sessions_[token] = std::move(caller);
}

void FakeStaff::endSession(const std::string& token) {
  std::lock_guard lock(mutex_);
  sessions_.erase(token);
}

void FakeStaff::addAuthorization(const std::string& token, host::Role role) {
  std::lock_guard lock(mutex_);
  authorizations_[token] = role;
}

std::optional<host::Caller> FakeStaff::authenticate(std::string_view sessionToken) {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(std::string(sessionToken));
  if (found == sessions_.end()) return std::nullopt;
  return found->second;
}

host::CommandResult FakeStaff::permit(const host::CallerTokens& tokens, host::Role needed, std::string_view what) {
  std::lock_guard lock(mutex_);
  permits_.push_back(std::string(host::roleName(needed)) + " " + std::string(what));
  const auto caller = sessions_.find(tokens.session);
  if (caller == sessions_.end())
    return errorResult(host::CommandStatus::Unauthorized, "Inicie sesión para continuar", "SESSION_REQUIRED");
  if (host::hasRole(caller->second.role, needed)) return {};
  const auto lift = authorizations_.find(tokens.authorization);
  if (lift != authorizations_.end() && host::hasRole(lift->second, needed)) {
    authorizations_.erase(lift);
    return {};
  }
  auto refused = errorResult(host::CommandStatus::Forbidden, "Esta acción requiere el rol de " +
                                                                  std::string(host::roleName(needed)), "ROLE_REQUIRED");
  refused.details = {{"role", host::roleName(needed)}};
  return refused;
}

bool FakeStaff::claimOrderOnce(host::OrderOnceKind kind, std::int64_t orderId) {
  std::lock_guard lock(mutex_);
  return claimed_.insert({static_cast<int>(kind), orderId}).second;
}

void FakeStaff::releaseOrderOnce(host::OrderOnceKind kind, std::int64_t orderId) {
  std::lock_guard lock(mutex_);
  claimed_.erase({static_cast<int>(kind), orderId});
}

std::vector<std::string> FakeStaff::permits() const {
  std::lock_guard lock(mutex_);
  return permits_;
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

host::CommandResult errorResult(host::CommandStatus status, std::string error, std::string code) {
  host::CommandResult result;
  result.status = status;
  result.error = std::move(error);
  result.code = std::move(code);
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
  if (!config.staff) config.staff = std::make_shared<FakeStaff>();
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
  cli->set_default_headers({{"X-TPV-Session", kTestSession}});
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
