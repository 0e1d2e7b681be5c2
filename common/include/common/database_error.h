// The error every SQLite-backed part of the system throws: the text is
// SQLite's own message (or a fixed text of the caller's).
#pragma once

#include <stdexcept>

namespace tpv::common {

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tpv::common
