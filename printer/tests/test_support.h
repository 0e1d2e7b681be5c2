#pragma once
// Helpers shared by the printer tests: temporary folders, a fake network
// printer on a loopback port, and running the real executable.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tpv::printer::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

// A printer on 127.0.0.1 at a port the kernel picks. It records every byte
// it receives; online it answers each status request with an online byte.
class FakePrinter {
 public:
  enum class Mode {
    Online,        // accepts and answers status requests
    Silent,        // accepts and records, never answers (offline / wrong device)
    NeverAccepts,  // listens but never accepts a connection
    PaperOut,      // answers ESC/POS status: offline, paper roll at its end
  };
  explicit FakePrinter(Mode mode);
  ~FakePrinter();
  int port() const { return port_; }
  std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // Everything received once `connections` connections have closed (or the wait ran out).
  std::string receivedAfter(int connections, std::chrono::milliseconds wait = std::chrono::seconds(5));
  int statusRequestsAnswered() const { return answered_; }

 private:
  void serve();
  Mode mode_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  int closed_ = 0;
  std::thread thread_;
};

// A loopback port with nothing listening on it.
int closedPort();

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace tpv::printer::testing
