#include "companions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace tpv::desktop {

namespace {

// Output beyond this is dropped so a runaway tool cannot exhaust memory.
constexpr std::size_t kMaxCapturedBytes = 16 * 1024 * 1024;

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

void makePipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw CompanionError(std::string("No se pudo crear la tubería: ") + std::strerror(errno));
  p.read = fds[0];
  p.write = fds[1];
}

struct Started {
  pid_t pid;
  int out;
  int err;
};

Started startProcess(const std::filesystem::path& path, const std::vector<std::string>& args) {
  Pipe out, err;
  makePipe(out);
  makePipe(err);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);

  // The GUI toolkit may ignore SIGPIPE; the tool should get default handling.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program = path.string();
  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    throw CompanionError("No se pudo iniciar " + path.filename().string() + ": " + std::strerror(rc));
  }
  Started s{pid, out.read, err.read};
  out.read = -1;
  err.read = -1;
  return s;
}

struct ExitInfo {
  std::optional<int> code;
  std::optional<int> signal;
};

ExitInfo decode(int status) {
  ExitInfo e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

}  // namespace

std::string companionFileName(const std::string& requested) {
  static const std::map<std::string, std::string> allowed = {
      {"aeat-bridge", "aeat-bridge"},
      {"sidecars/aeat-bridge", "aeat-bridge"},
      {"thermal-printer-cli", "thermal-printer-cli"},
      {"binaries/thermal-printer-cli", "thermal-printer-cli"},
  };
  auto it = allowed.find(requested);
  if (it == allowed.end()) {
    throw CompanionError("Programa no permitido: \"" + requested +
                         "\". Solo se pueden ejecutar aeat-bridge y thermal-printer-cli.");
  }
  return it->second;
}

std::filesystem::path executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

void relaunchSelf() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw CompanionError("No se pudo localizar el ejecutable: " + ec.message());
  std::string program = exe.string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) throw CompanionError(std::string("No se pudo reiniciar la aplicación: ") + std::strerror(rc));
}

struct CompanionRunner::Child {
  pid_t pid = 0;
  std::mutex mutex;
  bool reaped = false;  // once true the pid may belong to someone else
  std::thread reader;
};

CompanionRunner::CompanionRunner(std::filesystem::path dir) : dir_(std::move(dir)) {}

CompanionRunner::~CompanionRunner() {
  std::map<pid_t, std::shared_ptr<Child>> children;
  {
    std::lock_guard lock(mutex_);
    children.swap(children_);
  }
  for (auto& [pid, child] : children) {
    {
      std::lock_guard lock(child->mutex);
      if (!child->reaped) ::kill(pid, SIGTERM);
    }
    if (child->reader.joinable()) child->reader.join();
  }
}

std::filesystem::path CompanionRunner::resolve(const std::string& program) const {
  return dir_ / companionFileName(program);
}

CompletedRun CompanionRunner::run(const std::string& program, const std::vector<std::string>& args) {
  Started s = startProcess(resolve(program), args);
  CompletedRun result;
  int status = 0;
  std::array<pollfd, 2> fds{{{s.out, POLLIN, 0}, {s.err, POLLIN, 0}}};
  bool open[2] = {true, true};
  char buf[8192];
  while (open[0] || open[1]) {
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        std::string& target = i == 0 ? result.stdoutText : result.stderrText;
        if (target.size() < kMaxCapturedBytes) target.append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        open[i] = false;
        fds[i].fd = -1;
      }
    }
  }
  ::close(s.out);
  ::close(s.err);
  while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ExitInfo e = decode(status);
  result.code = e.code;
  result.signal = e.signal;
  return result;
}

pid_t CompanionRunner::spawn(const std::string& program, const std::vector<std::string>& args,
                             CompanionEvents events) {
  Started s = startProcess(resolve(program), args);
  auto child = std::make_shared<Child>();
  child->pid = s.pid;
  {
    std::lock_guard lock(mutex_);
    children_[s.pid] = child;
  }
  child->reader = std::thread([this, s, child, events = std::move(events)] {
    std::array<pollfd, 2> fds{{{s.out, POLLIN, 0}, {s.err, POLLIN, 0}}};
    bool open[2] = {true, true};
    bool reaped = false;
    int status = 0;
    char buf[8192];
    while (open[0] || open[1]) {
      int n = ::poll(fds.data(), fds.size(), reaped ? 0 : 200);
      if (n < 0 && errno == EINTR) continue;
      bool readSomething = false;
      for (int i = 0; i < 2; ++i) {
        if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
          readSomething = true;
          std::string chunk(buf, static_cast<std::size_t>(got));
          auto& cb = i == 0 ? events.onStdout : events.onStderr;
          if (cb) cb(chunk);
        } else if (got == 0 || errno != EINTR) {
          open[i] = false;
          fds[i].fd = -1;
        }
      }
      if (!reaped) {
        std::lock_guard lock(child->mutex);
        if (::waitpid(s.pid, &status, WNOHANG) == s.pid) reaped = child->reaped = true;
      }
      // After the child is gone, stop once nothing more is waiting in the pipes
      // (a grandchild may keep them open forever).
      if (reaped && !readSomething) break;
    }
    if (!reaped) {
      std::lock_guard lock(child->mutex);
      while (::waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
      }
      child->reaped = true;
    }
    ::close(s.out);
    ::close(s.err);
    ExitInfo e = decode(status);
    if (events.onClose) events.onClose(e.code, e.signal);
    std::lock_guard lock(mutex_);
    auto it = children_.find(s.pid);
    if (it != children_.end() && it->second == child) {
      it->second->reader.detach();
      children_.erase(it);
    }
  });
  return s.pid;
}

void CompanionRunner::kill(pid_t pid) {
  std::shared_ptr<Child> child;
  {
    std::lock_guard lock(mutex_);
    auto it = children_.find(pid);
    if (it != children_.end()) child = it->second;
  }
  if (!child) throw CompanionError("No hay ningún proceso acompañante en ejecución con pid " + std::to_string(pid));
  std::lock_guard lock(child->mutex);
  if (child->reaped) throw CompanionError("El proceso " + std::to_string(pid) + " ya ha terminado");
  if (::kill(pid, SIGTERM) != 0) {
    throw CompanionError(std::string("No se pudo detener el proceso: ") + std::strerror(errno));
  }
}

}  // namespace tpv::desktop
