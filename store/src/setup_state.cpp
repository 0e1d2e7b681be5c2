// The first-start setup's mark (row id 1 of setup_state): the step the
// assistant reached and whether it is done, kept by the store so every
// terminal of the bar sees the same answer.
#include "common/sqlite.h"
#include "store/database.h"

namespace tpv::store {

using common::Statement;
using common::Transaction;

namespace {

// A step is the assistant's own short name ("negocio", "personal", …).
bool validStep(const std::string& step) {
  if (step.empty() || step.size() > 32) return false;
  for (unsigned char c : step)
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

}  // namespace

SetupState Database::get_setup_state() {
  std::lock_guard lock(mutex_);
  SetupState state;
  {
    Statement st(db_, "SELECT step, completed FROM setup_state WHERE id = 1");
    if (st.step()) {
      state.step = st.text(0);
      state.completed = st.int64(1) != 0;
    }
  }
  if (!state.completed) {
    // Orders taken before the mark existed: the bar was set up by hand.
    Statement sold(db_, "SELECT EXISTS (SELECT 1 FROM orders)");
    sold.step();
    state.completed = sold.int64(0) != 0;
  }
  return state;
}

SetupState Database::set_setup_state(const SetupState& wanted) {
  if (!validStep(wanted.step))
    throw OrderRuleError("SETUP_STATE_INVALID", "El paso del asistente debe ser un nombre corto en minúsculas");
  {
    std::lock_guard lock(mutex_);
    Transaction tx(db_, true);
    Statement st(db_,
                 "INSERT INTO setup_state (id, step, completed) VALUES (1, ?1, ?2) "
                 "ON CONFLICT(id) DO UPDATE SET step = excluded.step, completed = excluded.completed");
    st.bind(1, wanted.step).bind(2, static_cast<std::int64_t>(wanted.completed ? 1 : 0));
    st.run();
    tx.commit();
  }
  return get_setup_state();
}

}  // namespace tpv::store
