#pragma once
#include <chrono>
#include <mutex>
#include <string>

namespace aeat {

// Stops hammering AEAT after repeated transport failures: OPEN for a while,
// then one trial (HALF_OPEN) decides whether to close again.
class CircuitBreaker {
 public:
  struct Snapshot {
    std::string state;  // CLOSED / OPEN / HALF_OPEN
    int failures;       // consecutive failures
    int successes;      // successful exchanges since start
  };

  CircuitBreaker(int failureThreshold, std::chrono::milliseconds openDuration);

  bool allowRequest();
  void recordSuccess();
  void recordFailure();
  Snapshot snapshot();
  // Time until an OPEN breaker lets a trial through (zero otherwise).
  std::chrono::milliseconds timeUntilTrial();

 private:
  enum class State { Closed, Open, HalfOpen };
  void refresh();  // OPEN -> HALF_OPEN once the pause is over; needs mutex_

  std::mutex mutex_;
  const int threshold_;
  const std::chrono::milliseconds openDuration_;
  State state_ = State::Closed;
  int failures_ = 0;
  int successes_ = 0;
  std::chrono::steady_clock::time_point openedAt_{};
};

}  // namespace aeat
