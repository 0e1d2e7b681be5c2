// The shutdown waiter runs its action once for SIGTERM or SIGINT sent to the
// process, and a waiter that goes away unsignalled neither runs it nor leaves
// a thread behind.
#include "common/shutdown_signals.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace tpv::common;

namespace {

class ShutdownSignals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { blockShutdownSignals(); }
};

TEST_F(ShutdownSignals, EitherSignalRunsTheActionOnce) {
  for (int sig : {SIGTERM, SIGINT}) {
    std::promise<void> ran;
    int calls = 0;
    {
      ShutdownSignalWaiter waiter([&] {
        ++calls;
        ran.set_value();
      });
      ASSERT_EQ(::kill(::getpid(), sig), 0);
      EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready) << sig;
    }
    EXPECT_EQ(calls, 1) << sig;
  }
}

TEST_F(ShutdownSignals, LeavingWithoutASignalRunsNothing) {
  int calls = 0;
  { ShutdownSignalWaiter waiter([&] { ++calls; }); }
  EXPECT_EQ(calls, 0);
  // The signal that released the waiter went to its thread alone and was
  // taken there: nothing is left pending for the process.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGTERM));
}

}  // namespace
