// /api/printer/*: the printer tool is run with an argv list (the sequence as
// one argument, never through a shell), bad input is refused before anything
// runs, a hanging tool is killed at the time limit, and the server's access
// rules apply. A shell script stands in for thermal-printer-cli.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>


#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "server/printer_routes.h"
#include "test_support.h"

namespace tpv::server::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Records its arguments (NUL-separated) in args.bin beside itself; the file
// "mode" chooses the behaviour.
constexpr const char* kFakeTool = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\0' "$@" > "$dir/args.bin"
mode=$(cat "$dir/mode" 2>/dev/null)
case "$mode" in
  fail) echo "Connection refused" >&2; exit 1 ;;
  hang) exec sleep 20 ;;
  signals) exec grep -E '^Sig(Blk|Ign)' /proc/self/status ;;
  *) echo true ;;
esac
)";

// Sets up the fake tool and its settings in a temporary directory but leaves the server stopped,
// because the settings are copied when start() runs. Tests adjust settings_ first, call start(),
// post a request, and then read what the script recorded.
class PrinterRoutesTest : public ::testing::Test {
 protected:
  PrinterRoutesTest() {
    tool_ = dir_.path() / "thermal-printer-cli";
    writeFile(tool_, kFakeTool);
    // The script needs the execute permission to be started as a program.
    fs::permissions(tool_, fs::perms::owner_all);
    settings_.toolPath = tool_;
    // The data directory is not created here, so there are no stored settings until a test writes
    // them.
    settings_.configPath = dir_.path() / "data" / "printerSettings.json";
    settings_.timeLimit = std::chrono::milliseconds(5000);
    // Small enough for the 5000-character sequence in the bad input test to go over it.
    settings_.maxSequenceBytes = 4096;
  }

  void start() {
    ServerConfig config;
    config.printerTool = settings_;
    server_ = std::make_unique<RunningServer>(std::move(config), fake_.fn());
    cli_ = server_->client();
  }

  // The script reads this file at each run, so the mode can be set before or after start().
  // Without the file it takes the default branch and prints true.
  void setMode(const std::string& mode) { writeFile(dir_.path() / "mode", mode); }

  httplib::Result post(const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
    return cli_->Post(path.c_str(), headers, body, "application/json");
  }

  // The script writes args.bin before it looks at its mode, so the file exists after any run, even
  // one that fails or hangs.
  bool toolRan() const { return fs::exists(dir_.path() / "args.bin"); }

  // Splitting at NUL keeps an argument that contains line breaks in one piece. The script
  // overwrites the file each time, so this is the last run's list.
  std::vector<std::string> toolArgs() const {
    std::ifstream in(dir_.path() / "args.bin", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }

  // Declared first and so destroyed last, after the server that uses the files in it has stopped.
  TempDir dir_;
  fs::path tool_;
  PrinterToolSettings settings_;
  FakeDispatcher fake_;
  std::unique_ptr<RunningServer> server_;
  std::unique_ptr<httplib::Client> cli_;
};

TEST_F(PrinterRoutesTest, PrintSequenceReachesTheToolAsOneArgumentUntouchedByAnyShell) {
  start();
  // Each part would change under a shell: both forms of command substitution, the semicolon, the
  // line breaks, the quotes and the asterisk.
  const std::string sequence = "[ALIGN:CENTER]\nCafé $(touch pwned) `touch pwned2`; rm -rf x\n\"quoted\" 'single' *\n[CUT]";
  auto res = post("/api/printer/print-sequence", json{{"sequence", sequence}, {"openCashDrawer", true}}.dump());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The extra parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(bodyJson(res), (json{{"code", 0}, {"signal", nullptr}, {"stdout", "true\n"}, {"stderr", ""}}));
  EXPECT_EQ(toolArgs(), (std::vector<std::string>{"--printerConfig", settings_.configPath.string(), "--printSequence",
                                                   sequence, "--openCashDrawer"}));
  // The two substitutions name different files, looked for beside the tool and in the working
  // directory.
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned2"));
}

TEST_F(PrinterRoutesTest, EachActionRunsItsOwnOption) {
  start();
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"/api/printer/test-connection", {"--testConnection"}},
      {"/api/printer/open-drawer", {"--openCashDrawerOnly"}},
  };
  for (const auto& [path, action] : cases) {
    SCOPED_TRACE(path);
    // These actions take no input, so an empty body is accepted.
    auto res = post(path, "");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    std::vector<std::string> expected = {"--printerConfig", settings_.configPath.string()};
    expected.insert(expected.end(), action.begin(), action.end());
    EXPECT_EQ(toolArgs(), expected);
  }
  // Without the drawer flag the sequence is the last argument.
  ASSERT_TRUE(post("/api/printer/print-sequence", R"({"sequence":"Hola"})"));
  EXPECT_EQ(toolArgs().back(), "Hola");
  // The four are --printerConfig, its path, --printSequence and the text; a drawer option would
  // make five.
  EXPECT_EQ(toolArgs().size(), 4u);
}

TEST_F(PrinterRoutesTest, AFailingToolIsAnsweredWithItsExitCodeAndReason) {
  setMode("fail");
  start();
  auto res = post("/api/printer/open-drawer", "{}");
  ASSERT_TRUE(res);
  // The status is 200 because the tool did run. The page has to read code to learn that the
  // printing failed.
  EXPECT_EQ(res->status, 200);
  const json body = bodyJson(res);
  EXPECT_EQ(body["code"], 1);
  EXPECT_EQ(body["stderr"], "Connection refused\n");
}

TEST_F(PrinterRoutesTest, BadInputIsRefusedBeforeTheToolRuns) {
  start();
  // The NUL case gives its length, as the literal would otherwise end after the a; an argv string
  // cannot hold a NUL at all. 1e400 is beyond a double, whose limit is about 1.8e308, so the body
  // is refused even though it has a good sequence. The picture tag is refused at the start of a
  // line, after blanks, inside a line and in lower case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "{"},
      {"not an object", R"(["Hola"])"},
      {"no sequence", R"({})"},
      {"sequence not text", R"({"sequence":42})"},
      {"blank sequence", R"({"sequence":"  \n "})"},
      {"too long", json{{"sequence", std::string(5000, 'x')}}.dump()},
      {"NUL inside", json{{"sequence", std::string("a\0b", 3)}}.dump()},
      {"picture path", R"({"sequence":"Hola\n[IMAGE:/etc/shadow]"})"},
      {"picture after a space", R"({"sequence":"Hola\n [IMAGE:/etc/shadow]"})"},
      {"picture after a tab", R"({"sequence":"\t[IMAGE:/etc/shadow]\nHola"})"},
      {"picture inside a line", R"({"sequence":"Total [IMAGE:/etc/shadow]"})"},
      {"picture in lower case", R"({"sequence":"[image:/etc/shadow]"})"},
      {"number out of range", R"({"sequence":"Hola","copies":1e400})"},
      {"drawer flag not boolean", R"({"sequence":"Hola","openCashDrawer":"yes"})"},
  };
  for (const auto& [label, body] : cases) {
    SCOPED_TRACE(label);
    auto res = post("/api/printer/print-sequence", body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_TRUE(bodyJson(res)["error"].is_string());
  }
  // One check after the loop is enough, since a run in any of the cases would have left args.bin
  // behind.
  EXPECT_FALSE(toolRan());
}

TEST_F(PrinterRoutesTest, TheServersAccessRulesApply) {
  start();
  const std::string body = R"({"sequence":"Hola"})";
  // A browser can send text/plain to another site without asking first, so the body must be
  // declared as JSON.
  auto plain = cli_->Post("/api/printer/print-sequence", body, "text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 415);
  auto foreignOrigin = post("/api/printer/open-drawer", "{}", {{"Origin", "https://evil.example"}});
  ASSERT_TRUE(foreignOrigin);
  EXPECT_EQ(foreignOrigin->status, 403);
  auto foreignHost = post("/api/printer/test-connection", "{}", {{"Host", "evil.example:3000"}});
  ASSERT_TRUE(foreignHost);
  EXPECT_EQ(foreignHost->status, 421);
  auto wrongMethod = cli_->Get("/api/printer/print-sequence");
  ASSERT_TRUE(wrongMethod);
  EXPECT_EQ(wrongMethod->status, 405);
  // Covers the four refusals above: wrong content type, origin, host and method.
  EXPECT_FALSE(toolRan());
}

TEST_F(PrinterRoutesTest, AHangingToolIsKilledAtTheTimeLimit) {
  // In this mode the script replaces itself with sleep through exec, so the process that is killed
  // is the one that hangs.
  setMode("hang");
  settings_.timeLimit = std::chrono::milliseconds(300);
  start();
  const auto started = std::chrono::steady_clock::now();
  auto res = post("/api/printer/test-connection", "{}");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 504);
  EXPECT_NE(bodyJson(res)["error"].get<std::string>().find("thermal-printer-cli"), std::string::npos);
  // The sleep lasts 20 s, so finishing under 5 s shows that the 300 ms limit cut it short.
  EXPECT_LT(took, std::chrono::seconds(5));
}

// tpv-server blocks SIGTERM and ignores SIGPIPE in every thread; a tool that
// kept that could neither be stopped nor notice a vanished printer.
TEST_F(PrinterRoutesTest, TheToolStartsWithDefaultSignalHandling) {
  sigset_t term, previousMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // Has to happen before start(), since a new thread takes its mask from the thread that creates
  // it. A blocked signal stays blocked across exec, and so would reach the tool.
  pthread_sigmask(SIG_BLOCK, &term, &previousMask);  // inherited by the server's threads
  // An ignored signal also stays ignored across exec, unlike one with a handler, which goes back
  // to its default.
  const auto previousPipe = signal(SIGPIPE, SIG_IGN);
  setMode("signals");
  start();
  auto res = post("/api/printer/test-connection", "{}");
  // The server goes first, then the process-wide settings are put back. This comes before the
  // first ASSERT, so a failure cannot leave them changed for other tests.
  server_.reset();
  signal(SIGPIPE, previousPipe);
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  ASSERT_TRUE(res);
  std::istringstream lines(bodyJson(res)["stdout"].get<std::string>());
  std::map<std::string, unsigned long long> masks;
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    // A line has a name, a colon, a tab and a hexadecimal mask; stoull skips the tab.
    if (colon != std::string::npos) masks[line.substr(0, colon)] = std::stoull(line.substr(colon + 1), nullptr, 16);
  }
  // Signal n is bit n-1 of the mask: SIGINT is 2 and gives 0x2, SIGPIPE is 13 and gives 0x1000.
  const auto bit = [](int sig) { return 1ULL << (sig - 1); };
  ASSERT_EQ(masks.size(), 2u);
  EXPECT_EQ(masks["SigBlk"], 0u);
  // Just these three are checked, because others may have been ignored already by whatever
  // launched the tests.
  EXPECT_EQ(masks["SigIgn"] & (bit(SIGPIPE) | bit(SIGTERM) | bit(SIGINT)), 0u);
}

TEST_F(PrinterRoutesTest, AMissingToolIsAServerError) {
  // Set before start(), and the path lacks even its directory, so the tool cannot be launched.
  // That gives 500, while a tool that runs and fails gives 200.
  settings_.toolPath = dir_.path() / "nowhere" / "thermal-printer-cli";
  start();
  auto res = post("/api/printer/test-connection", "{}");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_NE(bodyJson(res)["error"].get<std::string>().find("No se pudo iniciar thermal-printer-cli"), std::string::npos);
}

TEST_F(PrinterRoutesTest, StoredSettingsAreReadBack) {
  start();
  auto none = cli_->Get("/api/printer/settings");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);

  // The server has been running since before this file existed, so a 200 below means that it is
  // read on request.
  fs::create_directories(settings_.configPath.parent_path());
  writeFile(settings_.configPath, R"({"type":"star","interface":"tcp://10.0.0.5"})");
  auto stored = cli_->Get("/api/printer/settings");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200);
  EXPECT_EQ(bodyJson(stored), json::parse(R"({"type":"star","interface":"tcp://10.0.0.5"})"));

  // Damaged settings give 500 and not 404, which keeps them apart from settings that were not
  // stored yet.
  writeFile(settings_.configPath, "{broken");
  auto broken = cli_->Get("/api/printer/settings");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 500);
}

}  // namespace
}  // namespace tpv::server::test

namespace tpv::server::test {
namespace {

TEST_F(PrinterRoutesTest, TheToolGetsTheServersPrinterDestinations) {
  // The directory must exist, because fs::canonical below throws for a path that does not.
  fs::create_directories(dir_.path() / "impresora");
  settings_.destinations.setFileDir(dir_.path() / "impresora");
  settings_.destinations.allowPort(41234);
  start();
  ASSERT_TRUE(post("/api/printer/open-drawer", "{}"));
  // The directory is expected with symbolic links resolved, which matters where the temporary
  // directory is itself a link. The destination options stand ahead of --printerConfig.
  EXPECT_EQ(toolArgs(), (std::vector<std::string>{"--printer-file-dir", fs::canonical(dir_.path() / "impresora").string(),
                                                   "--printer-port", "41234", "--printerConfig",
                                                   settings_.configPath.string(), "--openCashDrawerOnly"}));
}

}  // namespace
}  // namespace tpv::server::test
