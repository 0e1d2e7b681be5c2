/*
 * Runs the built printer tool as a separate process and checks its exit code, its two output
 * streams and the bytes that reach a fake printer or a file. The fixture writes one config file,
 * gathers the ports of the fake printers and puts both its folder and those ports on the command
 * line. A printer therefore has to pass through allowed() before run() is called, or the tool
 * refuses its address. Expected jobs are rendered in this process from the same config file, so
 * they must be built while that file still holds the tested settings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "config.h"
#include "markup.h"
#include "raster.h"
#include "renderer.h"
#include "test_support.h"

using namespace tpv::printer;
using namespace tpv::printer::testing;

namespace {

class CliTest : public ::testing::Test {
 protected:
  // Each call overwrites the same file, so a config must be used before the next one is written.
  // The values are pasted in unescaped: a quote or backslash in them would break the JSON.
  std::string writeConfig(const std::string& interface, const std::string& type = "epson") {
    const auto path = dir_.file("printerSettings.json");
    // Compact JSON, as the host writes it.
    writeFile(path, R"({"type":")" + type + R"(","interface":")" + interface +
                        R"(","characterSet":"PC858_EURO","options":{"timeout":700}})");
    return path.string();
  }
  // The test folder is the tool's printer folder; `allowPort` adds a fake
  // printer's port (the kernel picks it, outside 9100-9109).
  ProcessResult run(const std::vector<std::string>& args) {
    // The folder and port options go in front of the caller's arguments, so even run({}) passes
    // them. A test about a missing folder option has to call runProcess itself.
    std::vector<std::string> all = {"--printer-file-dir", dir_.path().string()};
    // The option is repeated once for each port gathered so far, so printers allowed earlier in a
    // test stay allowed in its later runs.
    for (int port : ports_) all.insert(all.end(), {"--printer-port", std::to_string(port)});
    all.insert(all.end(), args.begin(), args.end());
    return runProcess(TPV_PRINTER_CLI, all);
  }
  // Returns the address so that it can be nested as run({... writeConfig(allowed(printer)) ...}):
  // arguments are evaluated before the body of run(), so the port is already in ports_ when the
  // command line is built.
  std::string allowed(const FakePrinter& printer) {
    ports_.push_back(printer.port());
    return printer.address();
  }
  // The port has to be allowed as well, otherwise the destination rule would refuse it with exit
  // code 3 and the failed connection would not be tested.
  std::string allowedClosedPort() {
    ports_.push_back(closedPort());
    return "tcp://127.0.0.1:" + std::to_string(ports_.back());
  }
  // Uses the same parser and renderer as the tool's library, so equality shows that the job
  // arrived whole and unchanged, not that the rendering is right. Tests that compare with it need
  // literal bytes too.
  std::string expectedJob(const std::string& configPath, const std::string& markup, bool drawer) {
    const PrinterConfig config = loadConfig(configPath);
    Renderer renderer(config);
    return renderer.renderJob(parseMarkup(markup), drawer);
  }
  TempDir dir_;
  // Only ever grows during a test; run() reads it afresh on each call.
  std::vector<int> ports_;
};

// A tagged ticket as the desktop client builds it, with the fiscal QR.
const std::string kTicket =
    "[ALIGN:CENTER]\n[BOLD:ON]TPV EL VELMOR[BOLD:OFF]\nTicket #1712345678901\nMesa: Barra\n"
    "Fecha: 2025-03-15\n[ALIGN:LEFT]\n--------------------------------\n"
    " 2 Cafe con leche         5.00€\n--------------------------------\n[BOLD:ON]\n"
    "                   TOTAL: 5.00€\n[BOLD:OFF]\nPago: efectivo\n[ALIGN:CENTER]\n"
    "[QR:https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345678&importe=5.00]\n"
    "¡Gracias por su visita!\n[CUT]";

}  // namespace

TEST_F(CliTest, PrintsATicketToANetworkPrinter) {
  FakePrinter printer(FakePrinter::Mode::Online);
  const std::string config = writeConfig(allowed(printer));
  const auto result = run({"--printerConfig", config, "--printSequence", kTicket, "--openCashDrawer"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Waits for one connection: a plain print sends its job without a status query on a connection
  // of its own.
  const std::string received = printer.receivedAfter(1);
  EXPECT_EQ(received, expectedJob(config, kTicket, true));
  // Spot checks on the bytes themselves: reset, PC858, drawer, euro, raster, cut.
  EXPECT_EQ(received.substr(0, 13), std::string("\x1b@\x1bt\x13\x1bR\x00\x1bp\x00\x19\xfa", 13));
  EXPECT_NE(received.find("5.00\xd5\n"), std::string::npos);
  EXPECT_NE(received.find("\xadGracias"), std::string::npos);
  // The explicit length keeps the final zero byte, which a plain C string would lose.
  EXPECT_NE(received.find(std::string("\x1dv0\x00", 4)), std::string::npos);
  // Feed four lines, then cut. The literal is split after \x1b because d is a hexadecimal digit
  // and would otherwise be read as part of the escape.
  EXPECT_EQ(received.substr(received.size() - 6), std::string("\x1b" "d\x04\x1dV\x01", 6));
}

TEST_F(CliTest, WritesToAFileForPreviews) {
  const auto out = dir_.file("preview.bin");
  const std::string config = writeConfig("file:" + out.string());
  // Eight dots by one row is the smallest picture that fills a whole byte. Only the leftmost dot
  // is black, so the data is the single byte 0x80.
  Bitmap logo(8, 1);
  logo.set(0, 0, true);
  writePng(logo, dir_.file("logo.png"));
  const std::string markup = "[IMAGE:" + dir_.file("logo.png").string() + "]\nHola";
  const auto result = run({"--printerConfig", config, "--printSequence", markup});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The raster header gives a width of one byte and a height of one row, both low byte first. The
  // line break after the image tag adds nothing, while the text gets its own line end, and no cut
  // follows because the markup asks for none.
  EXPECT_EQ(readFile(out), std::string("\x1b@\x1bt\x13\x1bR\x00", 8) + std::string("\x1dv0\x00\x01\x00\x01\x00\x80", 9) + "Hola\n");
}

TEST_F(CliTest, ConnectionChecksAnswerTrueOnlyWhenThePrinterAnswers) {
  FakePrinter online(FakePrinter::Mode::Online);
  FakePrinter silent(FakePrinter::Mode::Silent);
  // Both ports are registered before the table is built, because the rows hold only addresses.
  allowed(online);
  allowed(silent);
  const std::string closed = allowedClosedPort();
  // The type stands last with a default, so only the rows for other printer types need to name
  // one.
  const struct {
    std::string address;
    std::vector<std::string> action;
    int exitCode;
    std::string out;
    std::string type = "epson";
  } cases[] = {
      {online.address(), {"--testConnection"}, 0, "true\n"},
      {online.address(), {"--testConnection"}, 0, "true\n", "star"},
      {online.address(), {"--testConnection"}, 0, "true\n", "daruma"},
      {online.address(), {"--printSequence", "isConnected"}, 0, "true\n"},
      {online.address(), {"--printSequence", "[TEST_CONNECTION]"}, 0, "true\n"},
      {silent.address(), {"--testConnection"}, 1, "false\n"},
      // The settings screen reads the answer and its reason from the output, so the run itself succeeds.
      {silent.address(), {"--printSequence", "isConnected"}, 0,
       "false\nError [NO_ANSWER]: La impresora " + silent.address().substr(6) + " no responde (tiempo de espera 700 ms agotado)\n"},
      {closed, {"--printSequence", "isConnected"}, 0,
       "false\nError [CONNECTION_REFUSED]: No hay conexión con la impresora en " + closed.substr(6) + " (conexión rechazada)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--printerConfig", writeConfig(c.address, c.type)};
    args.insert(args.end(), c.action.begin(), c.action.end());
    const auto result = run(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.type << " " << c.address << " " << c.action.back();
    EXPECT_EQ(result.out, c.out) << c.address << " " << c.action.back();
    // A negative answer puts the reason on standard error in both modes, even where the script
    // form also prints it on standard output and exits with 0.
    if (c.out.starts_with("false\n")) {
      EXPECT_NE(result.err.find("Error ["), std::string::npos) << result.err;
    }
  }
  // Five rows use the online printer and each must cost one status request, whatever the printer
  // type or the way of asking.
  EXPECT_EQ(online.statusRequestsAnswered(), 5);
}

TEST_F(CliTest, TestPrintPrintsHelloWorldOrReportsError) {
  FakePrinter online(FakePrinter::Mode::Online);
  const std::string sequence = "isConnected,execute,raw(Hello World)";
  auto result = run({"--printerConfig", writeConfig(allowed(online)), "--printSequence", sequence});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Leaving out the first letter matches both "Error" and "error".
  EXPECT_EQ(result.out.find("rror"), std::string::npos) << result.out;
  // Status query connection, then the print itself.
  const std::string received = online.receivedAfter(2);
  EXPECT_NE(received.find("Hello World\n\x1b" "d\x04\x1dV\x01"), std::string::npos);

  FakePrinter silent(FakePrinter::Mode::Silent);
  // The config file now names the silent printer; the online one stays allowed but is no longer
  // addressed.
  result = run({"--printerConfig", writeConfig(allowed(silent)), "--printSequence", sequence});
  // A script reports a failed check in its output and still exits with 0, so the text is what
  // tells this run from a good one.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Error"), std::string::npos) << result.out;
  EXPECT_EQ(silent.receivedAfter(1).find("Hello"), std::string::npos);  // nothing printed
}

// The settings' two tests read the same "Error [CODE]: text" line: on
// standard error for --testConnection, on standard output for a script.
TEST_F(CliTest, FailuresSayWhyWithAReasonCode) {
  FakePrinter paperOut(FakePrinter::Mode::PaperOut);
  const std::string closed = allowedClosedPort();
  const struct {
    std::string interface;
    std::string line;
  } cases[] = {
      {closed, "Error [CONNECTION_REFUSED]: No hay conexión con la impresora en " + closed.substr(6) + " (conexión rechazada)"},
      {"/dev/usb/lp97", "Error [DEVICE_MISSING]: No se encuentra el dispositivo /dev/usb/lp97"},
      {allowed(paperOut), "Error [PAPER_OUT]: La impresora no tiene papel"},
      {"file:" + dir_.file("no-existe/ticket.bin").string(),
       "Error [DEVICE_MISSING]: No se puede crear el archivo " + dir_.file("no-existe/ticket.bin").string() + " (la carpeta no existe)"},
  };
  // Each row is run in both modes and must give the very same line. With --testConnection the
  // answer goes to standard output, the reason to standard error and the exit code is 1; the
  // script puts both on standard output and exits with 0.
  for (const auto& c : cases) {
    const std::string config = writeConfig(c.interface);
    const auto test = run({"--printerConfig", config, "--testConnection"});
    EXPECT_EQ(test.exitCode, 1) << c.interface;
    EXPECT_EQ(test.out, "false\n") << c.interface;
    // Compares the whole stream, so any extra diagnostic on standard error would fail here.
    EXPECT_EQ(test.err, c.line + "\n") << c.interface;
    const auto print = run({"--printerConfig", config, "--printSequence", "isConnected,execute,raw(Hello World)"});
    EXPECT_EQ(print.exitCode, 0) << c.interface;
    EXPECT_EQ(print.out, "false\n" + c.line + "\n") << c.interface;
  }
  // Nothing was printed on the printer without paper.
  EXPECT_EQ(paperOut.receivedAfter(2).find("Hello"), std::string::npos);
}

TEST_F(CliTest, OpensTheCashDrawerAlone) {
  FakePrinter printer(FakePrinter::Mode::Online);
  const auto result = run({"--printerConfig", writeConfig(allowed(printer)), "--openCashDrawerOnly"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The exact match also proves that no reset, code page or cut is sent around the drawer pulse.
  EXPECT_EQ(printer.receivedAfter(1), std::string("\x1bp\x00\x19\xfa", 5));
}

TEST_F(CliTest, UnreachablePrinterFailsWithinTheTimeoutAndSaysWhy) {
  FakePrinter neverAccepts(FakePrinter::Mode::NeverAccepts);
  // The rows cover a refused connection for two actions and a printer that never takes the
  // connection, where only the time-out can end the wait.
  const struct {
    std::string address;
    std::vector<std::string> action;
  } cases[] = {
      {allowedClosedPort(), {"--printSequence", "Hola"}},
      {allowedClosedPort(), {"--openCashDrawerOnly"}},
      {allowed(neverAccepts), {"--testConnection"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--printerConfig", writeConfig(c.address)};
    args.insert(args.end(), c.action.begin(), c.action.end());
    // The steady clock is not moved by changes to the system time, which could otherwise spoil the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    const auto result = run(args);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitCode, 1) << c.address;
    EXPECT_NE(result.err.find(c.address.substr(6)), std::string::npos) << result.err;
    // The 700 ms are the timeout from writeConfig; the other 1500 ms leave room for starting the
    // process on a slow machine.
    EXPECT_LT(elapsed, std::chrono::milliseconds(700 + 1500)) << c.address;
  }
}

TEST_F(CliTest, BadArgumentsAndConfigurationsExitWithAReason) {
  const std::string good = writeConfig("file:" + dir_.file("out.bin").string());
  const auto badJson = dir_.file("bad.json");
  // Cut off after the key, so parsing itself fails. The other file is valid JSON and fails only on
  // its address.
  writeFile(badJson, "{\"interface\": ");
  const auto badInterface = dir_.file("iface.json");
  writeFile(badInterface, R"({"interface":"lpt1"})");
  // The exit codes separate the stages: 2 for the command line, 3 for the settings and 4 for the
  // content to print. The last row has good arguments and a good config, so it gets as far as the
  // missing picture.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* mentions;
  } cases[] = {
      {{}, 2, "--printerConfig"},
      {{"--printerConfig", good}, 2, "acción"},
      {{"--printerConfig"}, 2, "--printerConfig"},
      {{"--printerConfig", good, "--testConnection", "--openCashDrawerOnly"}, 2, "una acción"},
      {{"--printerConfig", good, "--printSequence"}, 2, "--printSequence"},
      {{"--printerConfig", good, "--openCashDrawerOnly", "--openCashDrawer"}, 2, "--openCashDrawer"},
      {{"--printerConfig", good, "--bogus"}, 2, "--bogus"},
      {{"--printerConfig", dir_.file("missing.json").string(), "--testConnection"}, 3, "missing.json"},
      {{"--printerConfig", badJson.string(), "--testConnection"}, 3, "JSON"},
      {{"--printerConfig", badInterface.string(), "--testConnection"}, 3, "lpt1"},
      {{"--printerConfig", good, "--printSequence", "[IMAGE:/no/such/logo.png]"}, 4, "/no/such/logo.png"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
  }
  // Nothing reached the printer for the picture that could not be read.
  EXPECT_TRUE(readFile(dir_.file("out.bin")).empty());
}

TEST_F(CliTest, RefusesDestinationsOutsideItsRuleBeforeAnythingRuns) {
  TempDir outside;
  writeFile(outside.file("secret"), "intacto");
  // The link's own name lies inside the permitted folder but its target does not, so a check of
  // the name alone would let the tool overwrite the file outside.
  std::filesystem::create_symlink(outside.file("secret"), dir_.file("escape"));
  FakePrinter stranger(FakePrinter::Mode::Online);  // its port is not allowed
  // Covers a file outside the folder, a link, a path that climbs out with "..", a device path that
  // is no printer and ports that were never allowed, across printing, scripts, checks and the
  // drawer.
  const struct {
    std::string interface;
    std::vector<std::string> action;
  } cases[] = {
      {"file:" + outside.file("secret").string(), {"--printSequence", "Hola"}},
      {"file:" + dir_.file("escape").string(), {"--printSequence", "Hola"}},
      {"file:" + dir_.file("escape").string(), {"--printSequence", "isConnected,execute,raw(Hola)"}},
      {"file:" + dir_.path().string() + "/../" + outside.path().filename().string() + "/secret", {"--openCashDrawerOnly"}},
      {"/etc/passwd", {"--printSequence", "Hola"}},
      {stranger.address(), {"--testConnection"}},
      {stranger.address(), {"--printSequence", "isConnected"}},
      {"tcp://127.0.0.1:22", {"--openCashDrawerOnly"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--printerConfig", writeConfig(c.interface)};
    args.insert(args.end(), c.action.begin(), c.action.end());
    const auto result = run(args);
    // Even the isConnected scripts end with 3 here, although they exit with 0 when a permitted
    // printer fails: the refusal comes before the script is run.
    EXPECT_EQ(result.exitCode, 3) << c.interface << " " << c.action.back() << "\n" << result.out;
    EXPECT_NE(result.err.find("Destino de impresora no permitido"), std::string::npos) << result.err;
  }
  EXPECT_EQ(readFile(outside.file("secret")), "intacto");
  EXPECT_EQ(stranger.statusRequestsAnswered(), 0);
  // No connection is expected, so the wait is cut to 200 ms instead of the helper's default.
  EXPECT_EQ(stranger.receivedAfter(1, std::chrono::milliseconds(200)), "");
}

TEST_F(CliTest, FilesNeedAFolderNamedOnTheCommandLine) {
  const std::string config = writeConfig("file:" + dir_.file("out.bin").string());
  // Calls runProcess directly because run() would add the folder option whose absence is tested.
  auto bare = runProcess(TPV_PRINTER_CLI, {"--printerConfig", config, "--printSequence", "Hola"});
  // A missing folder option is a refused destination, hence 3; the malformed options below are
  // command line errors, hence 2.
  EXPECT_EQ(bare.exitCode, 3);
  EXPECT_NE(bare.err.find("--printer-file-dir"), std::string::npos) << bare.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.bin")));

  const struct {
    std::vector<std::string> args;
    const char* mentions;
  } badOptions[] = {
      {{"--printer-port", "abc"}, "abc"},
      {{"--printer-port", "70000"}, "70000"},
      {{"--printer-file-dir", dir_.file("missing").string()}, "missing"},
      {{"--printer-file-dir"}, "--printer-file-dir"},
  };
  for (const auto& c : badOptions) {
    std::vector<std::string> args = {"--printerConfig", config, "--printSequence", "Hola"};
    // The options go last, so the row with a bare --printer-file-dir really leaves it without a
    // value.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = runProcess(TPV_PRINTER_CLI, args);
    EXPECT_EQ(result.exitCode, 2) << c.mentions;
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.bin")));
}
