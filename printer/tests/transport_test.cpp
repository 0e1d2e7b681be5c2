#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "errors.h"
#include "test_support.h"
#include "transport.h"

using namespace tpv::printer;
using namespace tpv::printer::testing;
using Kind = PrinterAddress::Kind;

TEST(Address, ParsesEveryInterfaceForm) {
  const struct {
    const char* text;
    Kind kind;
    const char* hostOrPath;
    int port;
  } cases[] = {
      {"tcp://192.168.1.100", Kind::Tcp, "192.168.1.100", 9100},
      {"tcp://192.168.1.100:9101", Kind::Tcp, "192.168.1.100", 9101},
      {"TCP://impresora-barra", Kind::Tcp, "impresora-barra", 9100},
      {"tcp://[::1]:9200", Kind::Tcp, "::1", 9200},
      {"//COM3", Kind::Device, "/dev/ttyS2", 0},
      {"COM1", Kind::Device, "/dev/ttyS0", 0},
      {"\\\\.\\COM10", Kind::Device, "/dev/ttyS9", 0},
      {"/dev/usb/lp0", Kind::Device, "/dev/usb/lp0", 0},
      {"/dev/ttyUSB0", Kind::Device, "/dev/ttyUSB0", 0},
      {"file:/tmp/ticket.bin", Kind::File, "/tmp/ticket.bin", 0},
      {"file:///tmp/ticket.bin", Kind::File, "/tmp/ticket.bin", 0},
  };
  for (const auto& c : cases) {
    const PrinterAddress a = parseAddress(c.text);
    EXPECT_EQ(a.kind, c.kind) << c.text;
    EXPECT_EQ(a.kind == Kind::Tcp ? a.host : a.path, c.hostOrPath) << c.text;
    if (c.kind == Kind::Tcp) {
      EXPECT_EQ(a.port, c.port) << c.text;
    }
  }
}

TEST(Address, RejectsWhatIsNotAPrinter) {
  for (const char* text : {"", "printer", "tcp://", "tcp://host:0", "tcp://host:70000", "tcp://host:abc",
                           "tcp://[::1", "//COM", "//COM0", "COMx", "file:", "usb://epson", "relative/path"}) {
    try {
      parseAddress(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const PrinterError& e) {
      EXPECT_EQ(e.code(), ExitCode::Config) << text;
    }
  }
}

namespace {

PrinterConfig tcpConfig(int port, int timeoutMs = 1000) {
  PrinterConfig config;
  config.interface = "tcp://127.0.0.1:" + std::to_string(port);
  config.timeout = std::chrono::milliseconds(timeoutMs);
  config.destinations.allowPort(port);  // a test printer is not on 9100-9109
  return config;
}

}  // namespace

TEST(Tcp, SendsAllBytesAndReadsTheStatusAnswer) {
  FakePrinter printer(FakePrinter::Mode::Online);
  {
    auto transport = openTransport(tcpConfig(printer.port()));
    std::string big(200000, '\x55');  // larger than socket buffers: exercises partial writes
    transport->write(big);
    EXPECT_EQ(transport->query(std::string("\x10\x04\x01", 3)), std::string(1, '\x12'));
  }
  const std::string received = printer.receivedAfter(1);
  EXPECT_EQ(received.size(), 200003u);
  EXPECT_EQ(received.substr(200000), std::string("\x10\x04\x01", 3));
}

TEST(Tcp, SilentPrinterAndClosedPortFailWithinTheTimeout) {
  FakePrinter silent(FakePrinter::Mode::Silent);
  auto start = std::chrono::steady_clock::now();
  auto transport = openTransport(tcpConfig(silent.port(), 300));
  EXPECT_TRUE(transport->query(std::string("\x10\x04\x01", 3)).empty());
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(290));
  EXPECT_LT(elapsed, std::chrono::milliseconds(2000));

  start = std::chrono::steady_clock::now();
  try {
    openTransport(tcpConfig(closedPort(), 300));
    ADD_FAILURE() << "connected to a closed port";
  } catch (const PrinterError& e) {
    EXPECT_EQ(e.code(), ExitCode::PrinterFailure);
    EXPECT_EQ(e.reason(), FailureReason::ConnectionRefused);
    EXPECT_NE(std::string(e.what()).find("No hay conexión con la impresora"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST(Serial, ConfiguresTheLineAndTalksToThePrinter) {
  int master = -1, slave = -1;
  char name[256];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminals here";
  PrinterConfig config;
  config.interface = name;  // a pseudo-terminal stands in for /dev/ttyS0
  config.destinations.setFileDir(std::filesystem::path(name).parent_path());
  config.baudRate = 19200;
  config.timeout = std::chrono::milliseconds(500);
  {
    auto transport = openTransport(config);
    termios tty{};
    ASSERT_EQ(tcgetattr(slave, &tty), 0);
    EXPECT_EQ(cfgetospeed(&tty), static_cast<speed_t>(B19200));
    EXPECT_EQ(tty.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tty.c_cflag & (PARENB | CSTOPB), 0u);

    transport->write("Hola\n");
    // The printer answers the status request from its side of the line.
    ASSERT_EQ(write(master, "\x12", 1), 1);
    EXPECT_EQ(transport->query(std::string("\x10\x04\x01", 3)), "\x12");
  }
  std::string received;
  char buffer[64];
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 200) > 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(received, std::string("Hola\n\x10\x04\x01", 8));
  close(slave);
  close(master);
}

TEST(Device, MissingDeviceIsAPrinterFailure) {
  PrinterConfig config;
  config.interface = "/dev/usb/lp97";
  try {
    openTransport(config);
    ADD_FAILURE();
  } catch (const PrinterError& e) {
    EXPECT_EQ(e.code(), ExitCode::PrinterFailure);
    EXPECT_EQ(e.reason(), FailureReason::DeviceMissing);
    EXPECT_EQ(std::string(e.what()), "No se encuentra el dispositivo /dev/usb/lp97");
  }
}

TEST(Destinations, RefusedAddressesAreConfigurationErrorsAndNothingIsTouched) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("impresora"));
  std::filesystem::create_directories(dir.file("fuera"));
  writeFile(dir.file("fuera/secret"), "intacto");
  std::filesystem::create_symlink(dir.file("fuera/secret"), dir.file("impresora/escape"));
  std::filesystem::create_symlink(dir.file("fuera/new"), dir.file("impresora/dangling"));
  std::filesystem::create_symlink(dir.file("fuera"), dir.file("impresora/up"));
  FakePrinter printer(FakePrinter::Mode::Online);
  const std::string folder = dir.file("impresora").string();
  for (const std::string& interface : std::vector<std::string>{
           "file:" + dir.file("fuera/secret").string(), "file:" + folder + "/escape", "file:" + folder + "/dangling",
           "file:" + folder + "/up/secret", "file:" + folder + "/../fuera/secret", "/dev/null",
           printer.address(),  // a port outside 9100-9109 nobody allowed
           "tcp://127.0.0.1:22"}) {
    PrinterConfig config;
    config.interface = interface;
    config.destinations.setFileDir(folder);
    try {
      openTransport(config);
      ADD_FAILURE() << "opened " << interface;
    } catch (const PrinterError& e) {
      EXPECT_EQ(e.code(), ExitCode::Config) << interface;
      EXPECT_NE(std::string(e.what()).find("no permitido"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(readFile(dir.file("fuera/secret")), "intacto");
  EXPECT_FALSE(std::filesystem::exists(dir.file("fuera/new")));
}

TEST(Destinations, AFileInTheFolderIsWrittenForItsOwnerOnly) {
  TempDir dir;
  PrinterConfig config;
  config.destinations.setFileDir(dir.path());
  config.interface = "file:" + dir.file("ticket.bin").string();
  openTransport(config)->write("Hola");
  EXPECT_EQ(readFile(dir.file("ticket.bin")), "Hola");
  EXPECT_EQ(std::filesystem::status(dir.file("ticket.bin")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Without the folder the same file is refused.
  config.destinations = {};
  EXPECT_THROW(openTransport(config), PrinterError);
}
