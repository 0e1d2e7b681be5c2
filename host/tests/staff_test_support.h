// Staff for dispatcher tests: the installation's default users (Ramiro,
// administrador, PIN 1234; Celia, camarero, PIN 5678) hashed with few
// rounds so sign-in is quick, a clock the test moves, and signing in.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "host/db_state.h"
#include "host/dispatcher.h"
#include "host/installation.h"

namespace tpv::host::testing {

inline constexpr int kTestPinIterations = 1000;

inline Installation testInstallation() {
  Installation installation;
  installation.businessName = "Bar El Velmor S.L.";
  installation.businessNif = "B41872508";
  installation.defaultUserPins = {{"Ramiro", "1234"}, {"Celia", "5678"}};
  return installation;
}

// A wall clock that only moves when told to.
class TestClock {
 public:
  std::chrono::system_clock::time_point now() const {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms_.load()));
  }
  void advance(std::chrono::milliseconds by) { ms_ += by.count(); }

 private:
  // 2026-03-01T12:00:00Z, so stored times look like real ones.
  std::atomic<std::int64_t> ms_{1772366400000};
};

inline StaffSettings testStaff(const std::shared_ptr<TestClock>& clock) {
  StaffSettings settings;
  settings.now = [clock] { return clock->now(); };
  settings.pinIterations = kTestPinIterations;
  settings.installation = testInstallation();
  return settings;
}

// The session of that user, or empty tokens (and a test failure).
inline CallerTokens signIn(Dispatcher& dispatcher, std::int64_t userId, const std::string& pin) {
  auto r = dispatcher.dispatch("start_session", {{"userId", userId}, {"pin", pin}});
  EXPECT_TRUE(r.ok()) << "start_session " << userId << ": " << r.error;
  if (!r.ok()) return {};
  return {r.value["session"].get<std::string>(), ""};
}

}  // namespace tpv::host::testing
