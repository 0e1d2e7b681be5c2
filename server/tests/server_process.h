// The real tpv-server executable as a child process with a temporary home,
// its output captured in files; shared by the process tests.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "test_support.h"

extern char** environ;

namespace tpv::server::test {

namespace process_detail {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One tpv-server child process, its output captured in files.
class ServerProcess {
 public:
  ServerProcess(const TempDir& tmp, std::vector<std::string> args)
      : out_(tmp.path() / ("stdout-" + std::to_string(++started_) + ".txt")),
        err_(tmp.path() / ("stderr-" + std::to_string(started_) + ".txt")) {
    std::vector<std::string> argv = {TPV_SERVER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPtrs;
    for (auto& a : argv) argvPtrs.push_back(a.data());
    argvPtrs.push_back(nullptr);

    // Keep the child away from the real user folders.
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (tmp.path() / "xdg-data").string(),
                                    "XDG_DOWNLOAD_DIR=" + (tmp.path() / "downloads").string(),
                                    "HOME=" + tmp.path().string()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("XDG_DATA_HOME=", 0) && entry.rfind("XDG_DOWNLOAD_DIR=", 0) && entry.rfind("HOME=", 0))
        env.push_back(entry);
    }
    std::vector<char*> envPtrs;
    for (auto& e : env) envPtrs.push_back(e.data());
    envPtrs.push_back(nullptr);

    const std::string outPath = out_.string();
    const std::string errPath = err_.string();
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(127);
      execve(argvPtrs[0], argvPtrs.data(), envPtrs.data());
      _exit(127);
    }
  }

  ~ServerProcess() {
    if (!exitCode_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The port from "tpv-server escuchando en http://127.0.0.1:<port>", or 0
  // once the process has exited or 10 s have passed.
  int waitForPort() {
    const std::regex ready(R"(escuchando en https?://[^\s]+:(\d+))");
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      std::smatch match;
      const std::string out = stdoutText();
      if (std::regex_search(out, match, ready)) return std::stoi(match[1].str());
      if (waitExit(0ms)) return 0;
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }

  // Exit code (128+signal when killed by one), or nullopt if still running.
  std::optional<int> waitExit(std::chrono::milliseconds timeout) {
    for (auto deadline = std::chrono::steady_clock::now() + timeout;;) {
      int status = 0;
      if (!exitCode_ && waitpid(pid_, &status, WNOHANG) == pid_)
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (exitCode_ || std::chrono::steady_clock::now() >= deadline) return exitCode_;
      std::this_thread::sleep_for(10ms);
    }
  }

  void signal(int sig) const { kill(pid_, sig); }
  std::string stdoutText() const { return readAll(out_); }
  std::string stderrText() const { return readAll(err_); }

 private:
  static inline int started_ = 0;  // fresh output files for every child
  fs::path out_;
  fs::path err_;
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};


// The installation file of the tests: the contract's holder and PINs.
inline fs::path writeTestInstallation(const TempDir& tmp) {
  const fs::path file = tmp.path() / "installation.json";
  writeFile(file, R"({"businessHolder": {"name": "Bar El Velmor S.L.", "taxNumber": "B41872508"},
                     "defaultUserPins": {"Ramiro": "1234", "Celia": "5678"}})");
  return file;
}

// Starts a session; its token, or empty (and a test failure).
inline std::string signIn(httplib::Client& cli, int userId, const std::string& pin, httplib::Headers headers = {}) {
  auto res = cli.Post("/api/session", headers, nlohmann::json{{"userId", userId}, {"pin", pin}}.dump(), "application/json");
  if (!res || res->status != 200) {
    ADD_FAILURE() << "sign-in of user " << userId << ": " << (res ? res->body : httplib::to_string(res.error()));
    return {};
  }
  return nlohmann::json::parse(res->body)["session"].get<std::string>();
}

}  // namespace process_detail

using process_detail::readAll;
using process_detail::ServerProcess;
using process_detail::signIn;
using process_detail::writeTestInstallation;

}  // namespace tpv::server::test
