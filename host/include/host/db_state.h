// The managed store state: a mutex around an optional Database. Every store
// command goes through withDatabase(), which takes this mutex first and the
// Database's own connection mutex second (inside the operation), always in
// that order.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "store/database.h"

namespace tpv::host {

// A failure whose text goes back to the client unchanged.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kPoisonedText = "poisoned lock: another task failed inside";
inline constexpr const char* kNotInitializedText = "Database not initialized";

class DbState {
 public:
  DbState() = default;
  explicit DbState(std::shared_ptr<store::Database> db) : db_(std::move(db)) {}

  void set(std::shared_ptr<store::Database> db) {
    std::lock_guard lock(mutex_);
    db_ = std::move(db);
  }

  bool poisoned() const { return poisoned_.load(); }

  // Runs fn(Database&) holding the state mutex. A store error (StoreError)
  // is an ordinary failure; anything else thrown while the lock is held
  // leaves the store in an unknown state, so the lock is marked poisoned
  // and every later store command is refused.
  template <class Fn>
  auto withDatabase(Fn&& fn) -> decltype(fn(std::declval<store::Database&>())) {
    std::lock_guard lock(mutex_);
    if (poisoned_.load()) throw CommandError(kPoisonedText);
    if (!db_) throw CommandError(kNotInitializedText);
    try {
      return fn(*db_);
    } catch (const store::StoreError&) {
      throw;
    } catch (const CommandError&) {
      throw;
    } catch (...) {
      poisoned_.store(true);
      throw;
    }
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<store::Database> db_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace tpv::host
