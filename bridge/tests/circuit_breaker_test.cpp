/*
 * Walks one breaker through closed, open, trial, reopened and closed again, using real sleeps, so
 * each step depends on the state left before it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge/circuit_breaker.h"

using namespace aeat;
using namespace std::chrono_literals;

TEST(CircuitBreaker, OpensAfterThresholdThenTrialsAndCloses) {
  // Three failures open it for 60 ms; the 80 ms sleeps below outlast that pause.
  CircuitBreaker breaker(3, 60ms);
  EXPECT_EQ(breaker.snapshot().state, "CLOSED");
  breaker.recordFailure();
  breaker.recordFailure();
  EXPECT_TRUE(breaker.allowRequest());
  breaker.recordFailure();
  auto s = breaker.snapshot();
  EXPECT_EQ(s.state, "OPEN");
  EXPECT_EQ(s.failures, 3);
  EXPECT_FALSE(breaker.allowRequest());
  EXPECT_GT(breaker.timeUntilTrial().count(), 0);

  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(breaker.snapshot().state, "HALF_OPEN");
  EXPECT_TRUE(breaker.allowRequest());
  breaker.recordFailure();  // failed trial: open again at once
  EXPECT_EQ(breaker.snapshot().state, "OPEN");

  std::this_thread::sleep_for(80ms);
  breaker.recordSuccess();
  s = breaker.snapshot();
  EXPECT_EQ(s.state, "CLOSED");
  // One success clears the whole failure count.
  EXPECT_EQ(s.failures, 0);
  EXPECT_EQ(s.successes, 1);
}
