// Thin RAII helpers over the SQLite C API: a prepared statement whose binds
// are checked (a refused bind throws, it never runs with a missing value),
// strict typed column reads, and a transaction guard. Every failure throws
// DatabaseError with SQLite's message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/database_error.h"

namespace tpv::common {

[[noreturn]] inline void fail(sqlite3* db) { throw DatabaseError(sqlite3_errmsg(db)); }

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, const std::string& value);
  Statement& bindNull(int index);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<std::int64_t>& value);
  Statement& bind(int index, const std::optional<std::int32_t>& value);

  // True when a row is ready, false when done; throws on error.
  bool step();
  // Runs a statement that returns no rows.
  void run() {
    while (step()) {
    }
  }
  void reset();

  // Typed reads: a value of the wrong kind is an error, as for any other
  // row that does not fit its record.
  std::int64_t int64(int col);
  std::int32_t int32(int col);
  double real(int col);
  bool boolean(int col);
  std::string text(int col);
  std::optional<std::string> optText(int col);
  std::optional<std::int64_t> optInt64(int col);
  std::optional<std::int32_t> optInt32(int col);
  int columnType(int col) { return sqlite3_column_type(stmt_, col); }
  bool isNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

 private:
  [[noreturn]] void wrongType(int col);
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN on construction; ROLLBACK on destruction unless commit() ran, so an
// exception leaves nothing half-written.
class Transaction {
 public:
  Transaction(sqlite3* db, bool write);
  ~Transaction();
  void commit();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  sqlite3* db_;
  bool done_ = false;
};

void exec(sqlite3* db, const char* sql);

}  // namespace tpv::common
