// Staff sign-in for every transport: PINs checked here (never by the page),
// sessions created, checked and ended in the store, the wrong-PIN lock, the
// encargado's one-use authorizations, and the audit entries of all of it.
// Failures throw Refusal with the code the transports send.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/dispatcher.h"
#include "host/roles.h"
#include "store/records.h"

namespace tpv::host {

class StaffAuth {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  static constexpr std::chrono::hours kSessionLifetime{12};
  static constexpr std::chrono::seconds kAuthorizationLifetime{120};
  static constexpr int kWrongPinsBeforeLock = 5;
  static constexpr std::chrono::minutes kWrongPinWindow{5};
  static constexpr std::chrono::minutes kLockTime{5};

  StaffAuth(std::shared_ptr<DbState> state, StaffSettings settings);

  std::optional<Caller> authenticate(std::string_view sessionToken);
  // The caller, or Refusal SESSION_REQUIRED.
  Caller requireSession(std::string_view sessionToken);
  // Returns when allowed (spending an authorization that lifts the caller);
  // otherwise audits the refusal and throws Refusal ROLE_REQUIRED.
  void permit(const Caller& caller, const CallerTokens& tokens, Role needed, std::string_view what);

  struct Started {
    std::string token;
    store::User user;
    std::int64_t expiresAt = 0;
  };
  // PIN_INCORRECT (also for an unknown user) or PIN_LOCKED.
  Started startSession(std::int64_t userId, std::string_view pin);
  void endSession(const Caller& caller);

  struct Grant {
    std::string token;
    store::User user;  // the encargado or administrador who authorizes
    std::int64_t expiresAt = 0;
  };
  // A one-use token bound to the caller's session; the named user must be
  // encargado or higher (ROLE_REQUIRED otherwise).
  Grant authorize(const Caller& caller, std::int64_t userId, std::string_view pin);

  // Own PIN (needs `current`; ends the user's other sessions, clears
  // mustChangePin) or, for an administrador, another user's (sets
  // mustChangePin, ends all that user's sessions). PIN_FORMAT for a new PIN
  // that is not four digits. Returns the user as stored now.
  store::User setUserPin(const Caller& caller, std::int64_t userId, const std::optional<std::string>& current,
                         std::string_view newPin);

  // An audit entry the host writes itself; a failing write is not the
  // caller's failure and is dropped.
  struct AuditEntry {
    std::int64_t userId = 0;
    std::string userName;
    const char* operation = "";
    const char* entity = "session";
    bool success = true;
    std::string details;
    std::optional<std::string> errorCode{};
    std::optional<std::string> errorMessage{};
    // The record acted on when it is not the acting user (a PIN reset names the user reset).
    std::optional<std::int64_t> entityId{};
  };
  void audit(const AuditEntry& entry);

  std::int64_t nowMs() const;
  const StaffSettings& settings() const { return settings_; }

 private:
  struct Attempts {
    std::deque<TimePoint> failures;  // within the last kWrongPinWindow
    std::optional<TimePoint> lockedUntil;
  };
  struct PendingGrant {
    std::string sessionHash;
    std::int64_t userId = 0;
    std::string userName;
    TimePoint expires;
  };

  // The user whose PIN this is; counts wrong PINs and locks.
  store::User checkPin(std::int64_t userId, std::string_view pin);
  // The authorizing user when the token lifts this caller to `needed`; the
  // token is then gone.
  std::optional<PendingGrant> spendAuthorization(const Caller& caller, const std::string& token, Role needed);

  std::shared_ptr<DbState> state_;
  StaffSettings settings_;
  // One PIN check at a time, so the count of wrong PINs is exact.
  std::mutex pinMutex_;
  std::map<std::int64_t, Attempts> attempts_;
  std::mutex grantMutex_;
  std::map<std::string, PendingGrant> grants_;  // by token hash
};

}  // namespace tpv::host
