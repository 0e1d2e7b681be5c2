#include "bridge/circuit_breaker.h"

namespace aeat {

CircuitBreaker::CircuitBreaker(int failureThreshold, std::chrono::milliseconds openDuration)
    : threshold_(failureThreshold < 1 ? 1 : failureThreshold), openDuration_(openDuration) {}

void CircuitBreaker::refresh() {
  if (state_ == State::Open && std::chrono::steady_clock::now() - openedAt_ >= openDuration_)
    state_ = State::HalfOpen;
}

bool CircuitBreaker::allowRequest() {
  std::lock_guard lock(mutex_);
  refresh();
  return state_ != State::Open;
}

void CircuitBreaker::recordSuccess() {
  std::lock_guard lock(mutex_);
  state_ = State::Closed;
  failures_ = 0;
  ++successes_;
}

void CircuitBreaker::recordFailure() {
  std::lock_guard lock(mutex_);
  refresh();
  ++failures_;
  if (state_ == State::HalfOpen || failures_ >= threshold_) {
    state_ = State::Open;
    openedAt_ = std::chrono::steady_clock::now();
  }
}

CircuitBreaker::Snapshot CircuitBreaker::snapshot() {
  std::lock_guard lock(mutex_);
  refresh();
  const char* name = state_ == State::Closed ? "CLOSED" : state_ == State::Open ? "OPEN" : "HALF_OPEN";
  return {name, failures_, successes_};
}

std::chrono::milliseconds CircuitBreaker::timeUntilTrial() {
  std::lock_guard lock(mutex_);
  refresh();
  if (state_ != State::Open) return std::chrono::milliseconds(0);
  auto left = openDuration_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - openedAt_);
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace aeat
