/*
 * Starts child processes, captures their output through pipes and collects how they ended. The
 * ChildProcess constructor spawns, wait() reads both pipes until the child is gone or the time
 * limit passes, and the destructor kills and reaps a child that was not waited for. The mutex and
 * reaped_ tie signalling to reaping: once a child is reaped the system may give its pid to another
 * process, so no signal may be sent to it any more.
 */
#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace tpv::common {

namespace {

using Clock = std::chrono::steady_clock;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  // The reset to -1 makes a second close harmless, which lets wait() and the destructor both close
  // the same streams.
  fd = -1;
}

// Both ends close-on-exec: only the dup2'ed copies reach the child.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessStartError(std::string("pipe: ") + std::strerror(errno));
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeFd(read);
    closeFd(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

// Servers block SIGINT/SIGTERM and ignore SIGPIPE, a GUI toolkit may ignore
// SIGPIPE; the child always gets the defaults.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    // The signal mask and ignored signals survive exec, so both have to be set back explicitly.
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // Without these flags posix_spawn disregards the mask and the default set stored above.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// This process's environment with `changes` applied, as posix_spawn takes it.
class Environment {
 public:
  explicit Environment(const std::map<std::string, std::string>& changes) {
    // With no changes the pointer list stays empty and get() hands out this process's own
    // environment.
    if (changes.empty()) return;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      // An inherited variable that is about to be replaced is left out, so the child does not see
      // the name twice.
      if (!changes.count(entry.substr(0, entry.find('=')))) entries_.push_back(std::move(entry));
    }
    for (const auto& [name, value] : changes) entries_.push_back(name + "=" + value);
    // Pointers are taken only once the list is complete, since growing it moves the strings and
    // would leave earlier pointers dangling.
    for (auto& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.empty() ? environ : pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// Callers add their redirections before calling: actions run in the order added, so the close
// added here comes after dup2 has put the pipes on the standard descriptors. In the other order
// the pipe ends would be gone before they could be copied.
pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& args, SpawnActions& actions,
            const std::map<std::string, std::string>& environment = {}) {
  // The parent's sockets and files are none of the child's business.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  const std::string path = program.string();
  std::vector<char*> argv;
  // The pointers borrow from path and args, which outlive the call; posix_spawn does not modify
  // the strings.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  SpawnAttributes attributes;
  pid_t pid = 0;
  Environment env(environment);
  // Takes the program as a path, without searching PATH, and returns its error instead of setting
  // errno.
  const int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), env.get());
  if (rc != 0) throw ProcessStartError(std::strerror(rc));
  return pid;
}

void fillStatus(int status, ProcessResult& result) {
  // A child either exits or dies by a signal, so one field is filled and the other keeps its
  // initial value.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& environment) {
  Pipe out;
  Pipe err;
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err.write, STDERR_FILENO);
  pid_ = spawn(program, args, actions, environment);
  // The read ends move into this object, while the write ends close with the Pipe objects. A write
  // end kept open here would stop end of file from ever arriving.
  std::swap(out_, out.read);
  std::swap(err_, err.read);
}

ChildProcess::~ChildProcess() {
  closeFd(out_);
  closeFd(err_);
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

// Call with mutex_ held. status is written only by the call that reaps; later calls just report
// true.
bool ChildProcess::reapNow(int& status) {
  if (!reaped_ && ::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

bool ChildProcess::signal(int sig) {
  // The lock covers both the test and the kill, so the child cannot be reaped between them.
  std::lock_guard lock(mutex_);
  if (reaped_) return false;
  return ::kill(pid_, sig) == 0;
}

// Collects the output once: both streams are closed at the end.
ProcessResult ChildProcess::wait(const ProcessLimits& limits,
                                 const std::function<void(OutputStream, const std::string&)>& onOutput) {
  ProcessResult result;
  std::optional<Clock::time_point> deadline;
  if (limits.timeLimit) deadline = Clock::now() + *limits.timeLimit;
  std::array<pollfd, 2> fds{{{out_, POLLIN, 0}, {err_, POLLIN, 0}}};
  std::string* kept[2] = {&result.stdoutText, &result.stderrText};
  std::array<char, 8192> buffer;
  bool reaped = false;
  int status = 0;
  for (;;) {
    // An open stream is polled for at most 200 ms at a time, so the child's end is noticed even
    // while a grandchild holds the pipe open. With both streams closed, only the exit is awaited,
    // in 5 ms steps.
    const bool streamsOpen = fds[0].fd >= 0 || fds[1].fd >= 0;
    // Once the child is gone only what is already waiting is read.
    long long waitMs = reaped ? 0 : streamsOpen ? 200 : 5;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        // Running out of time after the child has ended is no timeout; it only stops the reading.
        result.timedOut = !reaped;
        break;
      }
      waitMs = std::min<long long>(waitMs, left);
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(waitMs));
    if (ready < 0 && errno != EINTR) break;
    bool readSomething = false;
    for (int i = 0; ready > 0 && i < 2; ++i) {
      // POLLHUP and POLLERR also lead to a read, because that is what yields the remaining bytes,
      // end of file or the error.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got > 0) {
        readSomething = true;
        const auto n = static_cast<std::size_t>(got);
        std::string& into = *kept[i];
        // Output beyond the limit is still read and passed to onOutput, but not kept; leaving it
        // in the pipe would block the child. With a limit of 10000 and 8192 bytes kept, the next
        // full buffer adds only 1808.
        const std::size_t room = into.size() < limits.maxOutputBytes ? limits.maxOutputBytes - into.size() : 0;
        into.append(buffer.data(), std::min(room, n));
        if (onOutput) onOutput(i == 0 ? OutputStream::Stdout : OutputStream::Stderr, std::string(buffer.data(), n));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // poll() skips a negative descriptor; the stream itself stays open until the end of
        // wait().
        fds[i].fd = -1;
      }
    }
    if (!reaped) {
      std::lock_guard lock(mutex_);
      reaped = reapNow(status);
    }
    if (reaped && !readSomething) break;
  }
  if (!reaped) {
    std::lock_guard lock(mutex_);
    // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows comes to an end.
    if (result.timedOut) ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  closeFd(out_);
  closeFd(err_);
  fillStatus(status, result);
  return result;
}

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessLimits& limits, const std::map<std::string, std::string>& environment) {
  ChildProcess child(program, args, environment);
  // Should wait() throw, the destructor of child still kills and reaps the process.
  return child.wait(limits);
}

void startDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  SpawnActions actions;  // standard streams are shared with this process
  spawn(program, args, actions);
}

std::filesystem::path executablePath() { return std::filesystem::read_symlink("/proc/self/exe"); }

// Falls back to the current folder when the link cannot be read, where executablePath() throws.
std::filesystem::path executableDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace tpv::common
