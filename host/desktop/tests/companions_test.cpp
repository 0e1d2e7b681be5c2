// Companion executables: argv without a shell, the two-name rule, streaming,
// exit codes and kill.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "desktop/companions.h"

namespace fs = std::filesystem;
using namespace tpv::desktop;

namespace {

class Companions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tpv-companions-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    write("thermal-printer-cli",
          "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\nprintf 'aviso\\n' >&2\nexit 3\n");
    write("aeat-bridge", "#!/bin/sh\necho arrancado\nexec sleep 30\n");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& body) {
    std::ofstream(dir_ / name) << body;
    fs::permissions(dir_ / name, fs::perms::owner_all);
  }
  fs::path dir_;
};

TEST_F(Companions, OnlyTheTwoToolsAreAllowed) {
  EXPECT_EQ(companionFileName("aeat-bridge"), "aeat-bridge");
  EXPECT_EQ(companionFileName("sidecars/aeat-bridge"), "aeat-bridge");
  EXPECT_EQ(companionFileName("thermal-printer-cli"), "thermal-printer-cli");
  EXPECT_EQ(companionFileName("binaries/thermal-printer-cli"), "thermal-printer-cli");
  for (const char* bad : {"sh", "/bin/sh", "../aeat-bridge", "aeat-bridge ", "sidecars/../aeat-bridge", ""}) {
    EXPECT_THROW(companionFileName(bad), CompanionError) << bad;
  }
  CompanionRunner runner(dir_);
  try {
    runner.run("bash", {"-c", "id"});
    FAIL() << "bash ran";
  } catch (const CompanionError& e) {
    EXPECT_NE(std::string(e.what()).find("Programa no permitido"), std::string::npos);
  }
}

TEST_F(Companions, RunPassesArgumentsVerbatimAndReportsTheExit) {
  CompanionRunner runner(dir_);
  auto r = runner.run("thermal-printer-cli", {"a b", "; touch owned", "$(id)", ""});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.signal, std::nullopt);
  EXPECT_EQ(r.stdoutText, "a b\n; touch owned\n$(id)\n\n");
  EXPECT_EQ(r.stderrText, "aviso\n");
  EXPECT_FALSE(fs::exists("owned"));
}

TEST_F(Companions, ThePageCannotWidenWhereThePrinterToolMayWrite) {
  CompanionRunner runner(dir_);
  const std::vector<std::vector<std::string>> refused = {
      {"--printer-file-dir", "/"},
      {"--printerConfig", "p.json", "--printer-port", "22", "--testConnection"},
      {"--printSequence", "Hola", "--printer-file-dir", "/etc"},
  };
  for (const auto& args : refused) {
    try {
      runner.run("binaries/thermal-printer-cli", args);
      ADD_FAILURE() << "ran with " << args[0];
    } catch (const CompanionError& e) {
      EXPECT_NE(std::string(e.what()).find("no permitida"), std::string::npos) << e.what();
    }
    EXPECT_THROW(runner.spawn("thermal-printer-cli", args, {}), CompanionError);
  }
  // The same words as the text of a ticket are only text.
  auto r = runner.run("thermal-printer-cli", {"--printSequence", "--printer-port", "--printerConfig", "--printer-file-dir"});
  EXPECT_EQ(r.stdoutText, "--printSequence\n--printer-port\n--printerConfig\n--printer-file-dir\n");
}

TEST_F(Companions, MissingProgramIsAClearError) {
  fs::remove(dir_ / "aeat-bridge");
  CompanionRunner runner(dir_);
  try {
    runner.spawn("aeat-bridge", {}, {});
    FAIL() << "spawned a missing file";
  } catch (const CompanionError& e) {
    EXPECT_NE(std::string(e.what()).find("No se pudo iniciar aeat-bridge"), std::string::npos) << e.what();
  }
}

TEST_F(Companions, SpawnStreamsOutputAndKillEndsIt) {
  CompanionRunner runner(dir_);
  std::mutex m;
  std::condition_variable cv;
  std::string out;
  bool closed = false;
  std::optional<int> code, sig;
  CompanionEvents ev;
  ev.onStdout = [&](const std::string& s) {
    std::lock_guard l(m);
    out += s;
    cv.notify_all();
  };
  ev.onClose = [&](std::optional<int> c, std::optional<int> s) {
    std::lock_guard l(m);
    closed = true;
    code = c;
    sig = s;
    cv.notify_all();
  };
  pid_t pid = runner.spawn("aeat-bridge", {"--port", "3001"}, ev);
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return out == "arrancado\n"; })) << out;
    EXPECT_FALSE(closed);
  }
  runner.kill(pid);
  std::unique_lock l(m);
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return closed; }));
  EXPECT_EQ(code, std::nullopt);
  EXPECT_EQ(sig, 15);
  l.unlock();
  EXPECT_THROW(runner.kill(pid), CompanionError);  // already gone: never signal a reused pid
  EXPECT_THROW(runner.kill(1), CompanionError);    // not ours
}

}  // namespace
