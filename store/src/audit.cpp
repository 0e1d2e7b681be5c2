// The audit trail: append, filtered newest-first queries, export, clean-up.
#include <chrono>
#include <ctime>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/sqlite.h"
#include "internals.h"
#include "record_tables.h"
#include "store/database.h"
#include "store/records_json.h"

namespace tpv::store {

using common::Statement;

namespace {

constexpr std::int64_t kDefaultAuditLimit = 1000;

struct UtcText {
  std::string date;
  std::string time;
};

UtcText utcNowText() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char date[32];
  char time[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  std::strftime(time, sizeof time, "%H:%M:%S", &tm);
  return {date, time};
}

}  // namespace

std::int64_t Database::create_audit_log(const AuditLogCreateRequest& r) {
  std::lock_guard lock(mutex_);
  return createAuditLogLocked(r);
}

// Also used inside the store's own transactions, so an entry about a write
// rolls back with it.
std::int64_t Database::createAuditLogLocked(const AuditLogCreateRequest& r) {
  auto timestamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  auto text = utcNowText();
  // The time first (?1..?3), then what the caller gave.
  static const std::string sql = "INSERT INTO audit_logs (timestamp, date, time, " +
                                 fields::columnList<AuditLogCreateRequest>(fields::kWrite) + ") VALUES (?1, ?2, ?3, " +
                                 fields::placeholders<AuditLogCreateRequest>(4) + ")";
  Statement st(db_, sql);
  st.bind(1, static_cast<std::int64_t>(timestamp));
  st.bind(2, text.date);
  st.bind(3, text.time);
  fields::bindRow(st, r, 4);
  st.run();
  return sqlite3_last_insert_rowid(db_);
}

AuditQuery build_audit_query(const std::optional<AuditLogFilter>& maybeFilter) {
  AuditLogFilter filter = maybeFilter.value_or(AuditLogFilter{});
  AuditQuery q;
  q.sql = fields::selectSql<AuditLog>() + " WHERE 1=1";
  auto addText = [&](const char* condition, const std::string& value) {
    q.params.push_back({value, 0});
    q.sql += condition + std::to_string(q.params.size());
  };
  auto addInt = [&](const char* condition, std::int64_t value) {
    q.params.push_back({std::nullopt, value});
    q.sql += condition + std::to_string(q.params.size());
  };
  if (filter.startDate) addText(" AND date >= ?", *filter.startDate);
  if (filter.endDate) addText(" AND date <= ?", *filter.endDate);
  if (filter.userId) addInt(" AND user_id = ?", *filter.userId);
  if (filter.operationType) addText(" AND operation_type = ?", *filter.operationType);
  if (filter.entityType) addText(" AND entity_type = ?", *filter.entityType);
  if (filter.businessNif) addText(" AND business_nif = ?", *filter.businessNif);
  if (filter.success) addInt(" AND success = ?", *filter.success ? 1 : 0);
  // limit and offset are already 64-bit integers (never client text), so
  // writing them into the SQL cannot change what the statement does.
  q.sql += " ORDER BY timestamp DESC LIMIT " + std::to_string(filter.limit.value_or(kDefaultAuditLimit)) +
           " OFFSET " + std::to_string(filter.offset.value_or(0));
  return q;
}

std::vector<AuditLog> Database::getAuditLogsLocked(const std::optional<AuditLogFilter>& filter) {
  auto q = build_audit_query(filter);
  Statement st(db_, q.sql);
  for (std::size_t i = 0; i < q.params.size(); ++i) {
    int index = static_cast<int>(i + 1);
    if (q.params[i].text) st.bind(index, *q.params[i].text);
    else st.bind(index, q.params[i].integer);
  }
  std::vector<AuditLog> out;
  while (st.step()) out.push_back(fields::readRow<AuditLog>(st));
  return out;
}

std::vector<AuditLog> Database::get_audit_logs(const std::optional<AuditLogFilter>& filter) {
  std::lock_guard lock(mutex_);
  return getAuditLogsLocked(filter);
}

AuditLogExportResult Database::export_audit_logs(const AuditLogExportOptions& options) {
  // Read under the lock, build the text after releasing it.
  auto logs = get_audit_logs(options.filter);
  AuditLogExportResult result;
  result.format = options.format;
  result.recordCount = static_cast<std::int64_t>(logs.size());
  if (options.format == AuditExportFormat::Csv) {
    result.content = logs_to_csv(logs);
  } else {
    result.content = toJson(logs).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  return result;
}

std::int64_t Database::cleanup_audit_logs(const std::string& cutoffDate) {
  std::lock_guard lock(mutex_);
  Statement st(db_, "DELETE FROM audit_logs WHERE date < ?1");
  st.bind(1, cutoffDate);
  st.run();
  return sqlite3_changes64(db_);
}

// ---- CSV ----

std::string escape_csv_field(const std::string& text) {
  // A spreadsheet reads a cell starting with one of these as a formula (a
  // leading tab or CR is dropped on import, exposing what follows); a
  // leading apostrophe keeps it text.
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  const std::string field = formula ? "'" + text : text;
  // A bare CR or tab would split the row or the cell in some readers.
  if (field.find_first_of(",\"\n\r\t") == std::string::npos) return field;
  std::string out;
  out.reserve(field.size() + 2);
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string logs_to_csv(const std::vector<AuditLog>& logs) {
  std::string out =
      "ID,Timestamp,Date,Time,UserID,UserName,OperationType,EntityType,EntityID,BusinessNIF,OperationDetails,"
      "OldValues,NewValues,Success,ErrorCode,ErrorMessage,IPAddress,UserAgent,SessionID,TableNumber,OrderID,"
      "PaymentMethod,CreatedAt\n";
  auto text = [&](const std::string& s) { out += escape_csv_field(s); };
  auto optText = [&](const std::optional<std::string>& s) {
    if (s) out += escape_csv_field(*s);
  };
  auto sep = [&] { out += ','; };
  for (const auto& l : logs) {
    out += std::to_string(l.id); sep();
    out += std::to_string(l.timestamp); sep();
    text(l.date); sep();
    text(l.time); sep();
    out += std::to_string(l.userId); sep();
    text(l.userName); sep();
    text(l.operationType); sep();
    text(l.entityType); sep();
    optText(l.entityId); sep();
    text(l.businessNif); sep();
    optText(l.operationDetails); sep();
    optText(l.oldValues); sep();
    optText(l.newValues); sep();
    out += l.success ? "true" : "false"; sep();
    optText(l.errorCode); sep();
    optText(l.errorMessage); sep();
    optText(l.ipAddress); sep();
    optText(l.userAgent); sep();
    optText(l.sessionId); sep();
    if (l.tableNumber) out += std::to_string(*l.tableNumber);
    sep();
    if (l.orderId) out += std::to_string(*l.orderId);
    sep();
    optText(l.paymentMethod); sep();
    out += std::to_string(l.createdAt);
    out += '\n';
  }
  return out;
}

}  // namespace tpv::store
