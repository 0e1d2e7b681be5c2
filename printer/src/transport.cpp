#include "transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.h"

namespace tpv::printer {

namespace {

using Clock = std::chrono::steady_clock;

// Every failure to reach or use the printer carries its reason and the sentence for it.
[[noreturn]] void printerFailure(FailureReason reason, const std::string& target, int error = 0, long timeoutMs = 0) {
  throw PrinterError(reason, reasonText(reason, target, error, timeoutMs));
}

[[noreturn]] void systemFailure(int error, const std::string& target) {
  printerFailure(reasonForErrno(error), target, error);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { if (fd_ >= 0) ::close(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd until the deadline; false on time-out.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, remainingMs(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Writing and status queries over any non-blocking descriptor, each bounded
// by the configured time-out.
class DescriptorTransport : public Transport {
 public:
  DescriptorTransport(int fd, std::string name, std::chrono::milliseconds timeout)
      : fd_(fd), name_(std::move(name)), timeout_(timeout) {}

  void write(std::string_view bytes) override {
    const auto deadline = Clock::now() + timeout_;
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!waitFor(fd_.get(), POLLOUT, deadline)) {
          printerFailure(FailureReason::WriteTimedOut, name_, 0, timeout_.count());
        }
        continue;
      }
      systemFailure(errno, name_);
    }
  }

  std::string query(std::string_view request) override {
    write(request);
    const auto deadline = Clock::now() + timeout_;
    char buffer[64];
    while (waitFor(fd_.get(), POLLIN, deadline)) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n > 0) return std::string(buffer, static_cast<size_t>(n));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      break;  // closed by the printer, or a device that cannot be read
    }
    return {};
  }

 protected:
  virtual ssize_t send(const char* data, size_t size) { return ::write(fd_.get(), data, size); }
  int fd() const { return fd_.get(); }

 private:
  FileDescriptor fd_;
  std::string name_;
  std::chrono::milliseconds timeout_;
};

class SocketTransport : public DescriptorTransport {
 public:
  using DescriptorTransport::DescriptorTransport;

 protected:
  // MSG_NOSIGNAL: a printer dropping the connection must not kill the tool.
  ssize_t send(const char* data, size_t size) override { return ::send(fd(), data, size, MSG_NOSIGNAL); }
};

// A file is a printer that is always there: its "status" is a fixed online byte.
class FileTransport : public DescriptorTransport {
 public:
  using DescriptorTransport::DescriptorTransport;
  std::string query(std::string_view) override { return std::string(1, '\x12'); }
};

std::unique_ptr<Transport> openTcp(const PrinterAddress& address, std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  const int rc = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM carries its own errno; any other answer means the name is unknown here.
    if (rc == EAI_SYSTEM) systemFailure(errno, placeOf(address));
    printerFailure(FailureReason::HostNotFound, placeOf(address));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);

  const auto deadline = Clock::now() + timeout;
  // The reason of the last address tried, as the other ones failed before it.
  int lastError = EHOSTUNREACH;
  bool timedOut = false;
  for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    const int raw = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (raw < 0) {
      lastError = errno;
      continue;
    }
    auto transport = std::make_unique<SocketTransport>(raw, placeOf(address), timeout);
    if (::connect(raw, ai->ai_addr, ai->ai_addrlen) == 0) return transport;
    if (errno != EINPROGRESS) {
      lastError = errno;
      timedOut = false;
      continue;
    }
    if (!waitFor(raw, POLLOUT, deadline)) {
      timedOut = true;
      continue;
    }
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(raw, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error == 0) {
      const int one = 1;
      ::setsockopt(raw, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return transport;
    }
    lastError = error;
    timedOut = false;
  }
  if (timedOut) printerFailure(FailureReason::TimedOut, placeOf(address), 0, timeout.count());
  systemFailure(lastError, placeOf(address));
}

speed_t speedFor(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B9600;
  }
}

using Destination = common::PrinterDestinationRule::Verdict;

// Opens what the destinations rule allowed without following a symbolic
// link, so a link planted after the check leads nowhere: a file of the
// folder one component at a time from the folder itself, a device node by
// its resolved path (and only if it is one). -1 with errno on failure.
int openWithoutLinks(const PrinterConfig& config, const Destination& destination, int flags) {
  flags |= O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  if (!destination.insideFileDir) {
    const int fd = ::open(destination.resolvedPath.c_str(), flags & ~(O_CREAT | O_TRUNC));
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))) {
      ::close(fd);
      errno = ENODEV;
      return -1;
    }
    return fd;
  }
  const std::filesystem::path& folder = *config.destinations.fileDir();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const std::filesystem::path relative = destination.resolvedPath.lexically_relative(folder);
  for (auto part = relative.begin(); dir >= 0 && part != relative.end(); ++part) {
    const bool last = std::next(part) == relative.end();
    const int next = last ? ::openat(dir, part->c_str(), flags, 0600)
                          : ::openat(dir, part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(dir);
    errno = error;
    if (last) return next;
    dir = next;
  }
  return -1;
}

std::unique_ptr<Transport> openDevice(const PrinterAddress& address, const Destination& destination,
                                      const PrinterConfig& config) {
  // Read access lets the status query work; some printer devices are write-only.
  int raw = openWithoutLinks(config, destination, O_RDWR | O_NONBLOCK);
  if (raw < 0 && (errno == EACCES || errno == EPERM || errno == EINVAL)) {
    raw = openWithoutLinks(config, destination, O_WRONLY | O_NONBLOCK);
  }
  if (raw < 0) systemFailure(errno, address.path);
  auto transport = std::make_unique<DescriptorTransport>(raw, address.path, config.timeout);
  if (::isatty(raw)) {
    // Serial line: raw bytes, 8 data bits, no parity, 1 stop bit, no flow control.
    termios tty{};
    if (::tcgetattr(raw, &tty) != 0) systemFailure(errno, address.path);
    ::cfmakeraw(&tty);
    tty.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tty.c_cflag |= CS8 | CLOCAL | CREAD;
    tty.c_iflag &= ~(IXON | IXOFF | IXANY);
    ::cfsetispeed(&tty, speedFor(config.baudRate));
    ::cfsetospeed(&tty, speedFor(config.baudRate));
    if (::tcsetattr(raw, TCSANOW, &tty) != 0) {
      systemFailure(errno, address.path);
    }
    ::tcflush(raw, TCIFLUSH);
  }
  return transport;
}

// O_NONBLOCK: a named pipe nobody reads fails at once instead of waiting.
std::unique_ptr<Transport> openFile(const PrinterAddress& address, const Destination& destination,
                                    const PrinterConfig& config) {
  const int raw = openWithoutLinks(config, destination, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK);
  if (raw < 0) {
    // A preview file is no device: its missing folder is said as such.
    if (errno == ENOENT || errno == ENOTDIR) {
      throw PrinterError(FailureReason::DeviceMissing, "No se puede crear el archivo " + address.path + " (la carpeta no existe)");
    }
    systemFailure(errno, address.path);
  }
  return std::make_unique<FileTransport>(raw, address.path, config.timeout);
}

}  // namespace

PrinterAddress parseAddress(std::string_view text) {
  try {
    return common::parsePrinterAddress(text);
  } catch (const common::PrinterAddressError& e) {
    throw PrinterError(ExitCode::Config, e.what());
  }
}

std::string describe(const PrinterAddress& address) { return common::describePrinterAddress(address); }

std::string placeOf(const PrinterAddress& address) {
  if (address.kind != PrinterAddress::Kind::Tcp) return address.path;
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

common::PrinterDestinationRule::Verdict checkDestination(const PrinterConfig& config) {
  auto verdict = config.destinations.check(parseAddress(config.interface));
  if (!verdict.allowed()) throw PrinterError(ExitCode::Config, *verdict.refusal);
  return verdict;
}

std::unique_ptr<Transport> openTransport(const PrinterConfig& config) {
  const PrinterAddress address = parseAddress(config.interface);
  const auto destination = checkDestination(config);
  switch (address.kind) {
    case PrinterAddress::Kind::Tcp: return openTcp(address, config.timeout);
    case PrinterAddress::Kind::Device: return openDevice(address, destination, config);
    case PrinterAddress::Kind::File: return openFile(address, destination, config);
  }
  return nullptr;
}

}  // namespace tpv::printer
