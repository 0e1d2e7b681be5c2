// Staff sessions and the once-per-order marks behind the printing rules.
// Sessions live in the store so a restart of tpv-server does not sign the
// tablets out; the token itself is never stored, only its SHA-256.
#include "common/sqlite.h"
#include "internals.h"
#include "store/database.h"

namespace tpv::store {

using common::Statement;
using common::Transaction;

namespace {

// The word goes into the kind column of order_once_marks, half of its primary key. Claiming and
// releasing both come through here, so they address the same row; changing a word would leave
// marks already stored under the old one unmatched.
const char* kindText(OrderOnce kind) { return kind == OrderOnce::TicketPrint ? "ticket" : "drawer"; }

}  // namespace

// Signing in doubles as the clean-up: rows expired by session.createdAt go in the same transaction
// that adds the new one, so this path needs no timer.
void Database::create_staff_session(const StaffSession& session) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  {
    // The bound mirrors find_staff_session, which wants expires_at > now: a session expiring at
    // 5000 is already dead at 5000 in both.
    Statement purge(db_, "DELETE FROM staff_sessions WHERE expires_at <= ?1");
    purge.bind(1, session.createdAt);
    purge.run();
  }
  {
    Statement st(db_,
                 "INSERT INTO staff_sessions (token_hash, user_id, created_at, expires_at) VALUES (?1, ?2, ?3, ?4)");
    st.bind(1, session.tokenHash);
    st.bind(2, session.userId);
    st.bind(3, session.createdAt);
    st.bind(4, session.expiresAt);
    st.run();
  }
  tx.commit();
}

std::optional<StaffSessionUser> Database::find_staff_session(const std::string& tokenHash, std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, false);  // the session and its user from one snapshot
  StaffSession session;
  {
    Statement st(db_,
                 "SELECT token_hash, user_id, created_at, expires_at FROM staff_sessions "
                 "WHERE token_hash = ?1 AND expires_at > ?2");
    st.bind(1, tokenHash);
    st.bind(2, nowMs);
    if (!st.step()) return std::nullopt;
    session = {st.text(0), st.int64(1), st.int64(2), st.int64(3)};
  }
  auto user = getUserLocked(session.userId);
  tx.commit();
  // The session row may outlive its user; the caller then gets the same answer as for an unknown
  // or expired token.
  if (!user) return std::nullopt;
  return StaffSessionUser{std::move(session), std::move(*user)};
}

void Database::delete_staff_session(const std::string& tokenHash) {
  std::lock_guard lock(mutex_);
  Statement st(db_, "DELETE FROM staff_sessions WHERE token_hash = ?1");
  st.bind(1, tokenHash);
  st.run();
}

void Database::delete_user_sessions(std::int64_t userId, const std::optional<std::string>& keepTokenHash) {
  std::lock_guard lock(mutex_);
  deleteUserSessionsLocked(userId, keepTokenHash);
}

// True goes to the first claim of this kind for the order. False covers a repeat, a missing order
// and a drawer that may not open.
bool Database::claim_order_once(OrderOnce kind, std::int64_t orderId, std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  {
    Statement order(db_, "SELECT status, payment_method FROM orders WHERE id = ?1");
    order.bind(1, orderId);
    if (!order.step()) return false;
    // NULL in either column becomes an empty string and so refuses the drawer.
    if (kind == OrderOnce::DrawerOpening &&
        (order.optText(0).value_or("") != "paid" || order.optText(1).value_or("") != "efectivo"))
      return false;
  }
  bool first = false;
  {
    Statement mark(db_, "INSERT OR IGNORE INTO order_once_marks (order_id, kind, marked_at) VALUES (?1, ?2, ?3)");
    mark.bind(1, orderId);
    mark.bind(2, std::string(kindText(kind)));
    mark.bind(3, nowMs);
    mark.run();
    // An ignored insert changes 0 rows, a new mark 1. The count belongs to the connection's latest
    // write, so it is read before anything else runs.
    first = sqlite3_changes(db_) == 1;
  }
  tx.commit();
  return first;
}

// After this the next claim of the same kind succeeds again; with no mark present nothing changes.
void Database::release_order_once(OrderOnce kind, std::int64_t orderId) {
  std::lock_guard lock(mutex_);
  Statement st(db_, "DELETE FROM order_once_marks WHERE order_id = ?1 AND kind = ?2");
  st.bind(1, orderId);
  st.bind(2, std::string(kindText(kind)));
  st.run();
}

}  // namespace tpv::store
