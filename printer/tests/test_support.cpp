#include "test_support.h"

#include "common/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tpv::printer::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tpv-printer-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

namespace {

int listenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  port = ntohs(addr.sin_port);
  return fd;
}

bool isStatusRequest(const std::string& data) {
  return data.find(std::string("\x10\x04\x01", 3)) != std::string::npos ||  // ESC/POS
         data.find(std::string("\x1b\x06\x01", 3)) != std::string::npos ||  // Star
         data == std::string("\x05", 1);                                    // Daruma
}

}  // namespace

FakePrinter::FakePrinter(Mode mode) : mode_(mode) {
  listenFd_ = listenOnLoopback(port_);
  if (mode_ != Mode::NeverAccepts) thread_ = std::thread([this] { serve(); });
}

FakePrinter::~FakePrinter() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
}

void FakePrinter::serve() {
  std::vector<int> clients;
  while (!stop_) {
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
    for (int c : clients) fds.push_back({c, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) clients.push_back(client);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      std::lock_guard lock(mutex_);
      if (n > 0) {
        const std::string chunk(buffer, static_cast<size_t>(n));
        received_ += chunk;
        if (mode_ == Mode::Online && isStatusRequest(chunk)) {
          const char online = 0x12;
          if (::send(fds[i].fd, &online, 1, MSG_NOSIGNAL) == 1) ++answered_;
        }
        if (mode_ == Mode::PaperOut && chunk.size() >= 3 && chunk.compare(chunk.size() - 3, 2, "\x10\x04") == 0) {
          // DLE EOT 1: offline; 4: roll paper end; 2: stopped for want of paper.
          const char answers[] = {0, 0x1a, 0x32, 0, 0x72};
          const int n = chunk.back();
          if (n >= 1 && n <= 4 && answers[n] && ::send(fds[i].fd, &answers[n], 1, MSG_NOSIGNAL) == 1) ++answered_;
        }
      } else {
        ::close(fds[i].fd);
        std::erase(clients, fds[i].fd);
        ++closed_;
      }
      changed_.notify_all();
    }
  }
  for (int c : clients) ::close(c);
}

std::string FakePrinter::receivedAfter(int connections, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return closed_ >= connections; });
  return received_;
}

int closedPort() {
  int port = 0;
  const int fd = listenOnLoopback(port);
  ::close(fd);  // the port is now free and refuses connections
  return port;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args) {
  auto done = tpv::common::runProcess(program, args, {std::nullopt, 64 * 1024 * 1024});
  return {done.exitCode.value_or(-1), std::move(done.stdoutText), std::move(done.stderrText)};
}

}  // namespace tpv::printer::testing
