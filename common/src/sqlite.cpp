/*
 * Wraps SQLite statements and transactions in objects that clean up after themselves. A Statement
 * is prepared, bound, stepped and read column by column, and reset() readies it for another round.
 * The readers check a value's stored type first and throw DatabaseError on a mismatch, where
 * SQLite itself would convert silently. A Transaction begins in its constructor and rolls back in
 * its destructor unless commit() succeeded.
 */
#include "common/sqlite.h"

#include "common/utf8.h"

#include <limits>

namespace tpv::common {
namespace {

const char* typeName(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    // The message is copied before further calls on the connection can change it. A constructor
    // that throws gets no destructor call, so the statement is finalized here.
    std::string msg = sqlite3_errmsg(db);
    sqlite3_finalize(stmt_);
    throw DatabaseError(msg);
  }
}

// Parameter positions count from 1, while the column numbers of the readers count from 0.
Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_);
  return *this;
}
Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail(db_);
  return *this;
}
Statement& Statement::bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so value may be a temporary. The explicit size
  // keeps embedded zero bytes.
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    fail(db_);
  return *this;
}
Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_);
  return *this;
}
Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, *value) : bindNull(index);
}
Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bindNull(index);
}
Statement& Statement::bind(int index, const std::optional<std::int32_t>& value) {
  return value ? bind(index, static_cast<std::int64_t>(*value)) : bindNull(index);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset() keeps the bindings; clearing them makes a parameter that is not bound again
  // NULL instead of the previous round's value.
  sqlite3_clear_bindings(stmt_);
}

void Statement::wrongType(int col) {
  throw DatabaseError(std::string("Invalid column type ") + typeName(sqlite3_column_type(stmt_, col)) +
                      " at index: " + std::to_string(col) + ", name: " + sqlite3_column_name(stmt_, col));
}

std::int64_t Statement::int64(int col) {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) wrongType(col);
  return sqlite3_column_int64(stmt_, col);
}

std::int32_t Statement::int32(int col) {
  std::int64_t v = int64(col);
  // A value such as 2147483648 throws here rather than turning negative in the cast.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw DatabaseError("Integer " + std::to_string(v) + " out of range at index " + std::to_string(col));
  return static_cast<std::int32_t>(v);
}

double Statement::real(int col) {
  int type = sqlite3_column_type(stmt_, col);
  // Integers are accepted too, since a column may hold a whole number in that form.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) wrongType(col);
  return sqlite3_column_double(stmt_, col);
}

// NULL throws through int64() rather than reading as false.
bool Statement::boolean(int col) { return int64(col) != 0; }

std::string Statement::text(int col) {
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) wrongType(col);
  auto* p = sqlite3_column_text(stmt_, col);
  // Asked after sqlite3_column_text(), which may convert the value and so change its length.
  int n = sqlite3_column_bytes(stmt_, col);
  if (!isValidUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))))
    throw DatabaseError("Conversion error from type Text at index: " + std::to_string(col) + ", invalid utf-8 sequence");
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

// Only NULL gives nullopt; a value of another type still throws in text().
std::optional<std::string> Statement::optText(int col) {
  if (isNull(col)) return std::nullopt;
  return text(col);
}
std::optional<std::int64_t> Statement::optInt64(int col) {
  if (isNull(col)) return std::nullopt;
  return int64(col);
}
std::optional<std::int32_t> Statement::optInt32(int col) {
  if (isNull(col)) return std::nullopt;
  return int32(col);
}

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // The message belongs to SQLite, so it is copied before being freed.
    std::string msg = err ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    throw DatabaseError(msg);
  }
}

Transaction::Transaction(sqlite3* db, bool write) : db_(db) {
  // IMMEDIATE takes the write lock up front, so a busy database fails
  // (or waits) before any statement runs rather than half-way through.
  exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  // Calls SQLite directly and ignores the result, because exec() could throw out of a destructor.
  if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  exec(db_, "COMMIT");
  // Set only after COMMIT went through; if it throws, the destructor still rolls back.
  done_ = true;
}

}  // namespace tpv::common
