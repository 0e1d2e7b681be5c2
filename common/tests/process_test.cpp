// Child processes: argv without a shell, exit status and output, the time
// limit, closed descriptors, and signalling only a child not yet reaped.
#include "common/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tpv::common;
using namespace std::chrono_literals;

namespace {

const std::filesystem::path kShell = "/bin/sh";

// The calls below fill the limits by position: the time limit first, as in {300ms}, then the
// output cap in bytes, as in {std::nullopt, 1000}.
ProcessResult shell(const std::string& script, ProcessLimits limits = {}) {
  return runProcess(kShell, {"-c", script}, limits);
}

TEST(Process, ReportsExitStatusAndBothStreams) {
  struct Case {
    std::string script;
    // Each row sets either an exit code or a signal: a child killed by a signal has no exit code,
    // and nullopt is checked like a value.
    std::optional<int> exitCode;
    std::optional<int> signal;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"echo hola; echo aviso >&2", 0, std::nullopt, "hola\n", "aviso\n"},
      {"printf sin-salto; exit 3", 3, std::nullopt, "sin-salto", ""},
      {"kill -TERM $$", std::nullopt, SIGTERM, "", ""},
      {"read line; echo \"leido:$line\"", 0, std::nullopt, "leido:\n", ""},  // stdin is empty
  };
  for (const auto& c : cases) {
    const auto r = shell(c.script);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.script;
    EXPECT_EQ(r.signal, c.signal) << c.script;
    EXPECT_EQ(r.stdoutText, c.out) << c.script;
    EXPECT_EQ(r.stderrText, c.err) << c.script;
    EXPECT_FALSE(r.timedOut) << c.script;
  }
}

TEST(Process, ArgumentsReachTheProgramVerbatim) {
  // With sh -c, the word after the script becomes $0 and the rest become "$@", so four bracketed
  // items are printed. If the arguments passed through a shell on the way, "a b" would be split,
  // $(id) would run and the empty one would vanish.
  const std::vector<std::string> args = {"-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh",
                                         "a b", "; touch owned", "$(id)", ""};
  const auto r = runProcess(kShell, args, {});
  EXPECT_EQ(r.stdoutText, "[a b][; touch owned][$(id)][]");
}

TEST(Process, EnvironmentChangesReachOnlyTheChild) {
  ::setenv("TPV_PROCESS_TEST_KEPT", "heredada", 1);
  ::setenv("TPV_PROCESS_TEST_REPLACED", "antes", 1);
  const auto r = runProcess(kShell, {"-c", "echo \"$TPV_PROCESS_TEST_KEPT $TPV_PROCESS_TEST_REPLACED $TPV_PROCESS_TEST_NEW\""},
                            {}, {{"TPV_PROCESS_TEST_REPLACED", "despues"}, {"TPV_PROCESS_TEST_NEW", "nueva"}});
  EXPECT_EQ(r.stdoutText, "heredada despues nueva\n");
  // The overrides must be applied to the child's environment alone; a setenv in this process would
  // show up here.
  EXPECT_STREQ(::getenv("TPV_PROCESS_TEST_REPLACED"), "antes");
  EXPECT_EQ(::getenv("TPV_PROCESS_TEST_NEW"), nullptr);
}

TEST(Process, AChildPastItsTimeLimitIsKilledAndReported) {
  const auto started = std::chrono::steady_clock::now();
  // exec turns the shell itself into sleep, so the kill hits the sleeper and not a shell that
  // would leave it running.
  const auto r = shell("echo antes; exec sleep 30", {300ms});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, std::nullopt);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.stdoutText, "antes\n");  // what it wrote before is kept
  EXPECT_LT(took, 10s);                // nowhere near the 30 s it asked for

  // One that finishes in time is not marked, whatever its limit.
  const auto quick = shell("exit 0", {10s});
  EXPECT_FALSE(quick.timedOut);
  EXPECT_EQ(quick.exitCode, 0);
}

TEST(Process, AChildThatClosesItsStreamsStillHasItsTimeLimit) {
  // Both pipes reach end of file at once while the child sleeps on. A wait that reads to the end
  // and then blocks on the child would overrun the 300 ms.
  const auto r = shell("exec >&- 2>&-; sleep 30", {300ms});
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(Process, AGrandchildHoldingTheStreamsDoesNotHoldUpTheWait) {
  const auto started = std::chrono::steady_clock::now();
  // The background sleep inherits stdout and keeps the pipe open for 3 s after the shell has gone.
  // The wait must therefore end with the child's exit, not with end of file.
  const auto r = shell("sleep 3 & echo listo", {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stdoutText, "listo\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(Process, NoOtherDescriptorReachesTheChild) {
  // F_DUPFD takes the lowest free number from 50 up, which may be higher than 50, so the script is
  // built from the number returned.
  const int inherited = ::fcntl(STDERR_FILENO, F_DUPFD, 50);  // no close-on-exec
  ASSERT_GE(inherited, 50);
  const auto fd = std::to_string(inherited);
  const auto r = shell("if [ -e /proc/self/fd/" + fd + " ]; then echo abierto; else echo cerrado; fi");
  ::close(inherited);
  EXPECT_EQ(r.stdoutText, "cerrado\n");
}

TEST(Process, OutputBeyondTheCapIsDropped) {
  // The surplus must still be read and thrown away. If the parent stopped reading at 1000 bytes,
  // head would block on a full pipe and "fin" would never be printed.
  const auto r = shell("head -c 100000 /dev/zero; echo fin >&2", {std::nullopt, 1000});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stdoutText.size(), 1000u);
  EXPECT_EQ(r.stderrText, "fin\n");
}

TEST(Process, StreamedOutputAndSignals) {
  ChildProcess child(kShell, {"-c", "echo uno; exec sleep 30"});
  std::string seen;
  bool signalled = false;
  const auto r = child.wait({}, [&](OutputStream stream, const std::string& chunk) {
    EXPECT_EQ(stream, OutputStream::Stdout);
    seen += chunk;
    // The signal is sent from inside the callback, while wait is still running and the child is
    // alive. The flag prevents a second signal if output arrives in several chunks.
    if (!signalled) signalled = child.signal(SIGTERM);
  });
  EXPECT_TRUE(signalled);
  EXPECT_EQ(seen, "uno\n");
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_FALSE(child.signal(SIGTERM));  // reaped: its pid may be someone else's now
}

TEST(Process, AMissingProgramIsAStartError) {
  try {
    // The failure to start must surface as an exception with the system's own text, so that it
    // cannot be mistaken for a program that ran and returned an error code.
    runProcess("/nonexistent/tpv-tool", {}, {});
    FAIL() << "started a missing program";
  } catch (const ProcessStartError& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
}

TEST(Process, ExecutableFolderHoldsThisTest) {
  EXPECT_EQ(executablePath().parent_path(), executableDir());
  EXPECT_TRUE(std::filesystem::exists(executableDir() / executablePath().filename()));
}

}  // namespace
