#include "staff_auth.h"

#include <exception>

#include "host/db_state.h"
#include "pin_hash.h"
#include "refusal.h"
#include "session_tokens.h"

namespace tpv::host {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr const char* kSessionRequiredText = "Inicie sesión para continuar";
constexpr const char* kWrongPinText = "PIN incorrecto";

std::int64_t toMs(StaffAuth::TimePoint t) { return duration_cast<milliseconds>(t.time_since_epoch()).count(); }

Role roleOf(const store::User& user) { return roleFromName(user.role).value_or(Role::Camarero); }

Refusal roleRequired(Role needed, const std::string& text) {
  return Refusal(CommandStatus::Forbidden, "ROLE_REQUIRED", text, {{"role", roleName(needed)}});
}

}  // namespace

StaffAuth::StaffAuth(std::shared_ptr<DbState> state, StaffSettings settings)
    : state_(std::move(state)), settings_(std::move(settings)) {}

std::int64_t StaffAuth::nowMs() const { return toMs(settings_.now()); }

std::optional<Caller> StaffAuth::authenticate(std::string_view sessionToken) {
  if (sessionToken.empty()) return std::nullopt;
  const std::string hash = tokenHash(sessionToken);
  const auto found = state_->withDatabase([&](store::Database& db) { return db.find_staff_session(hash, nowMs()); });
  if (!found) return std::nullopt;
  return Caller{found->user.id, found->user.name, roleOf(found->user), hash, found->session.expiresAt};
}

Caller StaffAuth::requireSession(std::string_view sessionToken) {
  if (auto caller = authenticate(sessionToken)) return *caller;
  throw Refusal(CommandStatus::Unauthorized, "SESSION_REQUIRED", kSessionRequiredText);
}

void StaffAuth::permit(const Caller& caller, const CallerTokens& tokens, Role needed, std::string_view what) {
  if (hasRole(caller.role, needed)) return;
  if (!tokens.authorization.empty()) {
    if (auto grant = spendAuthorization(caller, tokens.authorization, needed)) {
      audit({grant->userId, grant->userName, "authorization", "session", true,
             grant->userName + " autoriza a " + caller.name + ": " + std::string(what)});
      return;
    }
  }
  const std::string text = std::string("Esta acción requiere el rol de ") + roleName(needed);
  audit({caller.userId, caller.name, "access_denied", "session", false,
         caller.name + " (" + roleName(caller.role) + "): " + std::string(what) + " requiere " + roleName(needed),
         std::string("ROLE_REQUIRED"), text});
  throw roleRequired(needed, text);
}

store::User StaffAuth::checkPin(std::int64_t userId, std::string_view pin) {
  std::lock_guard lock(pinMutex_);
  const TimePoint now = settings_.now();
  auto& attempts = attempts_[userId];
  if (attempts.lockedUntil && now < *attempts.lockedUntil) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(*attempts.lockedUntil - now).count();
    throw Refusal(CommandStatus::TooManyAttempts, "PIN_LOCKED",
                  "Demasiados PIN incorrectos: vuelva a intentarlo dentro de " + std::to_string(left) + " s",
                  {{"retryAfter", left}});
  }
  if (attempts.lockedUntil) attempts = Attempts{};

  const auto user = state_->withDatabase([&](store::Database& db) { return db.get_user(userId); });
  const PinCheck check = user ? verifyPin(pin, user->pin) : PinCheck{};
  if (!check.matches) {
    const std::string name = user ? user->name : "(desconocido)";
    audit({userId, name, "login", "session", false, "PIN incorrecto para " + name, std::string("PIN_INCORRECT"),
           std::string(kWrongPinText)});
    if (!user) {
      attempts_.erase(userId);  // nothing to lock; keep no entry per guessed id
    } else {
      while (!attempts.failures.empty() && attempts.failures.front() <= now - kWrongPinWindow)
        attempts.failures.pop_front();
      attempts.failures.push_back(now);
      if (static_cast<int>(attempts.failures.size()) >= kWrongPinsBeforeLock) {
        attempts.failures.clear();
        attempts.lockedUntil = now + kLockTime;
        audit({userId, name, "login_lock", "session", false,
               name + " bloqueado " + std::to_string(kLockTime.count()) + " min tras " +
                   std::to_string(kWrongPinsBeforeLock) + " PIN incorrectos",
               std::string("PIN_LOCKED"), std::nullopt});
      }
    }
    throw Refusal(CommandStatus::Unauthorized, "PIN_INCORRECT", kWrongPinText);
  }
  attempts_.erase(userId);
  if (check.legacy) {
    // Digits of an older store: stored hashed from now on.
    const std::string hashed = hashPin(pin, settings_.pinIterations);
    state_->withDatabase([&](store::Database& db) { db.set_user_pin(user->id, hashed, user->mustChangePin); });
  }
  return *user;
}

StaffAuth::Started StaffAuth::startSession(std::int64_t userId, std::string_view pin) {
  store::User user = checkPin(userId, pin);
  const TimePoint now = settings_.now();
  Started started{newSessionToken(), std::move(user), toMs(now + kSessionLifetime)};
  const store::StaffSession session{tokenHash(started.token), started.user.id, toMs(now), started.expiresAt};
  state_->withDatabase([&](store::Database& db) { db.create_staff_session(session); });
  audit({started.user.id, started.user.name, "login", "session", true, started.user.name + " inicia sesión"});
  return started;
}

void StaffAuth::endSession(const Caller& caller) {
  state_->withDatabase([&](store::Database& db) { db.delete_staff_session(caller.sessionHash); });
  {
    std::lock_guard lock(grantMutex_);
    std::erase_if(grants_, [&](const auto& entry) { return entry.second.sessionHash == caller.sessionHash; });
  }
  audit({caller.userId, caller.name, "logout", "session", true, caller.name + " cierra sesión"});
}

StaffAuth::Grant StaffAuth::authorize(const Caller& caller, std::int64_t userId, std::string_view pin) {
  store::User user = checkPin(userId, pin);
  if (!hasRole(roleOf(user), Role::Encargado)) {
    const std::string text = "Solo un encargado o un administrador puede autorizar";
    audit({user.id, user.name, "access_denied", "session", false,
           user.name + " (" + user.role + ") no puede autorizar a " + caller.name, std::string("ROLE_REQUIRED"), text});
    throw roleRequired(Role::Encargado, text);
  }
  const TimePoint now = settings_.now();
  Grant grant{newSessionToken(), std::move(user), toMs(now + kAuthorizationLifetime)};
  std::lock_guard lock(grantMutex_);
  std::erase_if(grants_, [&](const auto& entry) { return entry.second.expires <= now; });
  grants_[tokenHash(grant.token)] = {caller.sessionHash, grant.user.id, grant.user.name, now + kAuthorizationLifetime};
  return grant;
}

std::optional<StaffAuth::PendingGrant> StaffAuth::spendAuthorization(const Caller& caller, const std::string& token,
                                                                     Role needed) {
  std::lock_guard lock(grantMutex_);
  const auto found = grants_.find(tokenHash(token));
  if (found == grants_.end()) return std::nullopt;
  if (found->second.expires <= settings_.now()) {
    grants_.erase(found);
    return std::nullopt;
  }
  // Bound to the session it was given to; a token for another tablet is
  // left for that tablet.
  if (found->second.sessionHash != caller.sessionHash) return std::nullopt;
  // The authorizer's role as stored now (it may have changed since).
  const auto authorizer =
      state_->withDatabase([&](store::Database& db) { return db.get_user(found->second.userId); });
  if (!authorizer || !hasRole(roleOf(*authorizer), needed)) return std::nullopt;
  PendingGrant grant = found->second;
  grants_.erase(found);
  return grant;
}

store::User StaffAuth::setUserPin(const Caller& caller, std::int64_t userId, const std::optional<std::string>& current,
                                  std::string_view newPin) {
  if (!isPinFormat(newPin))
    throw Refusal(CommandStatus::InvalidArgs, "PIN_FORMAT", "El PIN debe tener exactamente 4 cifras");
  const bool own = userId == caller.userId;
  if (own) {
    if (!current)
      throw Refusal(CommandStatus::InvalidArgs, "BAD_REQUEST", "Indique el PIN actual para cambiar el suyo");
    checkPin(userId, *current);
  }
  const std::string hashed = hashPin(newPin, settings_.pinIterations);
  const auto user = state_->withDatabase([&](store::Database& db) {
    db.set_user_pin(userId, hashed, !own);
    // Whoever knew the old PIN is signed out everywhere but here.
    db.delete_user_sessions(userId, own ? std::optional<std::string>(caller.sessionHash) : std::nullopt);
    return *db.get_user(userId);
  });
  if (!own) {
    std::lock_guard lock(pinMutex_);
    attempts_.erase(userId);  // a fresh PIN starts without a lock
  }
  audit({caller.userId, caller.name, own ? "pin_change" : "pin_reset", "user", true,
         own ? caller.name + " cambia su PIN" : caller.name + " asigna un PIN nuevo a " + user.name, std::nullopt,
         std::nullopt, userId});
  return user;
}

void StaffAuth::audit(const AuditEntry& entry) {
  store::AuditLogCreateRequest request;
  request.userId = entry.userId;
  request.userName = entry.userName;
  request.operationType = entry.operation;
  request.entityType = entry.entity;
  request.entityId = std::to_string(entry.entityId.value_or(entry.userId));
  request.businessNif = settings_.installation.businessNif;
  request.operationDetails = entry.details;
  request.success = entry.success;
  request.errorCode = entry.errorCode;
  request.errorMessage = entry.errorMessage;
  try {
    state_->withDatabase([&](store::Database& db) { db.create_audit_log(request); });
  } catch (const std::exception&) {
  }
}

}  // namespace tpv::host
