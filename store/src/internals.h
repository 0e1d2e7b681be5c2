// The store's internals: the audit query builder, the CSV export helpers,
// the schema script and the raw connection. Not part of the store's
// interface; only the store itself, its tests and its benchmarks see them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace tpv::store {

// The SELECT text and the bound values for an audit-log query.
struct AuditQuery {
  std::string sql;
  struct Param {
    std::optional<std::string> text;  // set for text parameters
    std::int64_t integer = 0;         // used otherwise
  };
  std::vector<Param> params;
};
AuditQuery build_audit_query(const std::optional<AuditLogFilter>& filter);

// CSV export of audit entries: header line then one line per entry, "\n" ends.
std::string logs_to_csv(const std::vector<AuditLog>& logs);
// Quotes a field holding a comma, quote or line feed; a field starting with
// "=", "+", "-" or "@" gets a leading apostrophe so spreadsheets keep it as text.
std::string escape_csv_field(const std::string& field);

// The schema script applied at every open.
extern const char* const kSchemaSql;

// The raw connection, for tests and benchmarks that inspect the file.
// Callers must hold no other operation in flight.
struct ConnectionAccess {
  static sqlite3* raw(Database& db) { return db.db_; }
};
inline sqlite3* rawConnection(Database& db) { return ConnectionAccess::raw(db); }

}  // namespace tpv::store
