#include "transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.h"

namespace tpv::printer {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void printerFailure(const std::string& message) {
  throw PrinterError(ExitCode::PrinterFailure, message);
}

std::string systemReason(int error) { return std::strerror(error); }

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
          printerFailure("La impresora " + name_ + " no acepta datos (tiempo de espera agotado)");
        }
        continue;
      }
      printerFailure("Fallo al enviar a la impresora " + name_ + ": " + systemReason(errno));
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
  if (rc != 0) printerFailure("No se encuentra la impresora " + describe(address) + ": " + gai_strerror(rc));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);

  const auto deadline = Clock::now() + timeout;
  std::string lastReason = "sin dirección";
  for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    const int raw = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (raw < 0) {
      lastReason = systemReason(errno);
      continue;
    }
    auto transport = std::make_unique<SocketTransport>(raw, describe(address), timeout);
    if (::connect(raw, ai->ai_addr, ai->ai_addrlen) == 0) return transport;
    if (errno != EINPROGRESS) {
      lastReason = systemReason(errno);
      continue;
    }
    if (!waitFor(raw, POLLOUT, deadline)) {
      lastReason = "tiempo de espera agotado (" + std::to_string(timeout.count()) + " ms)";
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
    lastReason = systemReason(error);
  }
  printerFailure("No se pudo conectar con la impresora " + describe(address) + ": " + lastReason);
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

std::unique_ptr<Transport> openDevice(const PrinterAddress& address, const PrinterConfig& config) {
  // Read access lets the status query work; some printer devices are write-only.
  int raw = ::open(address.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0 && (errno == EACCES || errno == EPERM || errno == EINVAL)) {
    raw = ::open(address.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (raw < 0) printerFailure("No se pudo abrir la impresora " + address.path + ": " + systemReason(errno));
  auto transport = std::make_unique<DescriptorTransport>(raw, address.path, config.timeout);
  if (::isatty(raw)) {
    // Serial line: raw bytes, 8 data bits, no parity, 1 stop bit, no flow control.
    termios tty{};
    if (::tcgetattr(raw, &tty) != 0) printerFailure("No se pudo configurar el puerto " + address.path + ": " + systemReason(errno));
    ::cfmakeraw(&tty);
    tty.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tty.c_cflag |= CS8 | CLOCAL | CREAD;
    tty.c_iflag &= ~(IXON | IXOFF | IXANY);
    ::cfsetispeed(&tty, speedFor(config.baudRate));
    ::cfsetospeed(&tty, speedFor(config.baudRate));
    if (::tcsetattr(raw, TCSANOW, &tty) != 0) {
      printerFailure("No se pudo configurar el puerto " + address.path + ": " + systemReason(errno));
    }
    ::tcflush(raw, TCIFLUSH);
  }
  return transport;
}

std::unique_ptr<Transport> openFile(const PrinterAddress& address, const PrinterConfig& config) {
  const int raw = ::open(address.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (raw < 0) printerFailure("No se pudo escribir en " + address.path + ": " + systemReason(errno));
  return std::make_unique<FileTransport>(raw, address.path, config.timeout);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

[[noreturn]] void badAddress(std::string_view text, const std::string& why) {
  throw PrinterError(ExitCode::Config, "Configuración de impresora no válida: interfaz \"" + std::string(text) + "\" " + why);
}

int parsePort(std::string_view text, std::string_view whole) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    badAddress(whole, "tiene un puerto no válido");
  }
  const int port = std::stoi(std::string(text));
  if (port < 1 || port > 65535) badAddress(whole, "tiene un puerto fuera de rango");
  return port;
}

}  // namespace

PrinterAddress parseAddress(std::string_view input) {
  const auto first = input.find_first_not_of(" \t");
  const auto last = input.find_last_not_of(" \t");
  const std::string_view text = first == std::string_view::npos ? std::string_view{} : input.substr(first, last - first + 1);

  if (startsWithIgnoreCase(text, "tcp://")) {
    std::string_view rest = text.substr(6);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    PrinterAddress address{PrinterAddress::Kind::Tcp, {}, 9100, {}};
    if (startsWith(rest, "[")) {  // IPv6 literal
      const auto close = rest.find(']');
      if (close == std::string_view::npos) badAddress(text, "tiene una dirección IPv6 sin cerrar");
      address.host = std::string(rest.substr(1, close - 1));
      const std::string_view after = rest.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') badAddress(text, "no es válida");
        address.port = parsePort(after.substr(1), text);
      }
    } else {
      const auto colon = rest.rfind(':');
      address.host = std::string(rest.substr(0, colon));
      if (colon != std::string_view::npos) address.port = parsePort(rest.substr(colon + 1), text);
    }
    if (address.host.empty() || address.host.find_first_of(" /@?#") != std::string::npos) {
      badAddress(text, "no tiene un nombre de equipo válido");
    }
    return address;
  }
  if (startsWithIgnoreCase(text, "file:")) {
    std::string_view path = text.substr(5);
    if (startsWith(path, "//")) path.remove_prefix(2);  // file:///tmp/x -> /tmp/x
    if (path.empty()) badAddress(text, "no indica el archivo");
    return {PrinterAddress::Kind::File, {}, 0, std::string(path)};
  }
  // Windows serial names: COM1 is the first serial port, /dev/ttyS0.
  std::string_view com = text;
  if (startsWith(com, "//") || startsWith(com, "\\\\")) com.remove_prefix(2);
  if (startsWith(com, ".\\")) com.remove_prefix(2);
  if (startsWithIgnoreCase(com, "COM")) {
    const std::string_view digits = com.substr(3);
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(digits)) < 1) {
      badAddress(text, "no es un puerto COM válido");
    }
    return {PrinterAddress::Kind::Device, {}, 0, "/dev/ttyS" + std::to_string(std::stoi(std::string(digits)) - 1)};
  }
  if (startsWith(text, "/")) return {PrinterAddress::Kind::Device, {}, 0, std::string(text)};
  badAddress(text, "no se reconoce (use tcp://IP[:puerto], //COMn, /dev/... o file:RUTA)");
}

std::string describe(const PrinterAddress& address) {
  switch (address.kind) {
    case PrinterAddress::Kind::Tcp:
      return "tcp://" + (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) + ":" +
             std::to_string(address.port);
    case PrinterAddress::Kind::Device: return address.path;
    case PrinterAddress::Kind::File: return "file:" + address.path;
  }
  return {};
}

std::unique_ptr<Transport> openTransport(const PrinterConfig& config) {
  const PrinterAddress address = parseAddress(config.interface);
  switch (address.kind) {
    case PrinterAddress::Kind::Tcp: return openTcp(address, config.timeout);
    case PrinterAddress::Kind::Device: return openDevice(address, config);
    case PrinterAddress::Kind::File: return openFile(address, config);
  }
  return nullptr;
}

}  // namespace tpv::printer
