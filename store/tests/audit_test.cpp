/*
 * Checks the audit log from the SQL text of its filter up to the exported JSON and CSV. The query
 * builder and the CSV functions are tested as plain functions, while creation, filtering, clean-up
 * and export go through a store opened by the StoreTest fixture. Rows come either from
 * create_audit_log, which stamps the current time, or from seed, which writes fixed dates and
 * timestamps so that expected counts can be worked out by hand.
 */
#include "test_support.h"
#include "store/records_json.h"

namespace tpv::store {
namespace {

using testing::StoreTest;

// Leaves the optional fields unset, so a test adds just the ones it looks at.
AuditLogCreateRequest request(std::int64_t user, const std::string& op = "order_create") {
  AuditLogCreateRequest r;
  r.userId = user;
  r.userName = "Usuario " + std::to_string(user);
  r.operationType = op;
  r.entityType = "order";
  r.businessNif = "B12345678";
  r.success = true;
  return r;
}

// Inserts entries with explicit dates; timestamp grows with i.
void seed(StoreTest& t, int n, const std::string& date = "2024-03-10") {
  // User, operation and success derive from i, which fixes the counts expected later: i = 4 gives
  // timestamp 1004, user 1, op0 and success 0.
  for (int i = 1; i <= n; ++i) {
    t.sql("INSERT INTO audit_logs (timestamp, date, time, user_id, user_name, operation_type, entity_type, "
          "business_nif, success) VALUES (" + std::to_string(1000 + i) + ", '" + date + "', '10:00:00', " +
          std::to_string(i % 3) + ", 'u', 'op" + std::to_string(i % 2) + "', 'order', 'B1', " +
          std::to_string(i % 2) + ")");
  }
}

TEST(AuditQuery, ConditionsAreNumberedInOrderOfPresence) {
  // WHERE 1=1 lets each condition be appended with AND, whether or not another came before it. An
  // absent filter still gets a limit of 1000.
  EXPECT_EQ(build_audit_query(std::nullopt).sql.substr(build_audit_query(std::nullopt).sql.find(" WHERE")),
            " WHERE 1=1 ORDER BY timestamp DESC LIMIT 1000 OFFSET 0");
  AuditLogFilter f;
  f.endDate = "2024-01-31";
  auto q = build_audit_query(f);
  EXPECT_NE(q.sql.find("WHERE 1=1 AND date <= ?1 ORDER BY"), std::string::npos) << q.sql;
  ASSERT_EQ(q.params.size(), 1u);

  AuditLogFilter g;
  g.startDate = "2024-01-01";
  g.userId = 7;
  // A false value is a condition of its own, different from leaving success unset.
  g.success = false;
  g.limit = 10;
  g.offset = 20;
  q = build_audit_query(g);
  // Limit and offset are written into the SQL text as numbers, so five filter fields give three
  // bound parameters.
  EXPECT_NE(q.sql.find("WHERE 1=1 AND date >= ?1 AND user_id = ?2 AND success = ?3 ORDER BY timestamp DESC "
                       "LIMIT 10 OFFSET 20"),
            std::string::npos)
      << q.sql;
  ASSERT_EQ(q.params.size(), 3u);
  EXPECT_EQ(q.params[0].text, "2024-01-01");
  EXPECT_EQ(q.params[1].integer, 7);
  // The success flag travels as an integer parameter, so its text side must stay empty.
  EXPECT_FALSE(q.params[2].text);
  EXPECT_EQ(q.params[2].integer, 0);
}

TEST_F(StoreTest, CreateAuditLogFillsTimeAndReturnsRowId) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  auto r = request(4);
  r.tableNumber = 3;
  r.success = false;
  auto id1 = db->create_audit_log(r);
  auto id2 = db->create_audit_log(request(5));
  EXPECT_EQ(id2, id1 + 1);
  auto logs = db->get_audit_logs(std::nullopt);
  ASSERT_EQ(logs.size(), 2u);
  // Both entries may fall in the same millisecond, where ordering by timestamp does not settle
  // which comes first; the id picks the right one.
  const auto& l = logs[0].id == id1 ? logs[0] : logs[1];
  EXPECT_GE(l.timestamp, before);
  EXPECT_EQ(l.date.size(), 10u);
  EXPECT_EQ(l.date[4], '-');
  EXPECT_EQ(l.time.size(), 8u);
  EXPECT_EQ(l.time[2], ':');
  EXPECT_FALSE(l.success);
  EXPECT_EQ(l.tableNumber, 3);
  EXPECT_FALSE(l.ipAddress);
  // created_at comes from the column default, whole seconds times 1000, so it can lie slightly
  // below the millisecond value in before. That is why it is compared with 0 and not with before.
  EXPECT_EQ(l.createdAt % 1000, 0);
  EXPECT_GT(l.createdAt, 0);
}

TEST_F(StoreTest, FiltersLimitOffsetNewestFirst) {
  seed(*this, 40);
  auto all = db->get_audit_logs(std::nullopt);
  ASSERT_EQ(all.size(), 40u);
  EXPECT_EQ(all[0].timestamp, 1040);
  EXPECT_EQ(all[39].timestamp, 1001);

  AuditLogFilter page;
  page.limit = 10;
  page.offset = 20;
  auto got = db->get_audit_logs(page);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0].timestamp, 1020);  // 21st newest
  EXPECT_EQ(got[9].timestamp, 1011);

  AuditLogFilter none;
  // Zero is a real limit that returns nothing, not a way of asking for no limit.
  none.limit = 0;
  EXPECT_TRUE(db->get_audit_logs(none).empty());

  AuditLogFilter byUser;
  byUser.userId = 1;
  byUser.success = true;
  // This loop would also pass on an empty result; the size check after it closes that gap.
  for (const auto& l : db->get_audit_logs(byUser)) {
    EXPECT_EQ(l.userId, 1);
    EXPECT_TRUE(l.success);
  }
  // The matches are i = 1, 7, 13, 19, 25, 31 and 37.
  EXPECT_EQ(db->get_audit_logs(byUser).size(), 7u);  // i%3==1 and i odd, i<=40

  AuditLogFilter op;
  op.operationType = "op0";
  op.businessNif = "B1";
  op.entityType = "order";
  EXPECT_EQ(db->get_audit_logs(op).size(), 20u);
}

TEST_F(StoreTest, DateFiltersAndCleanupAreInclusiveWholeDays) {
  seed(*this, 2, "2024-01-31");
  seed(*this, 3, "2024-02-01");
  AuditLogFilter f;
  f.startDate = "2024-02-01";
  f.endDate = "2024-02-01";
  EXPECT_EQ(db->get_audit_logs(f).size(), 3u);
  // Clean-up deletes dates strictly before the one given: the two rows of 31 January go, the three
  // of 1 February stay. The return value is the number of rows deleted.
  EXPECT_EQ(db->cleanup_audit_logs("2024-02-01"), 2);
  EXPECT_EQ(count("audit_logs"), 3);
  // Dates compare as text, so "9999" sorts after "2024-02-01" and takes the remaining rows.
  EXPECT_EQ(db->cleanup_audit_logs("9999"), 3);
  EXPECT_EQ(count("audit_logs"), 0);
}

TEST(AuditCsv, QuotesCellsHoldingCommaQuoteOrLineBreakOrTab) {
  // Quotes inside a cell are doubled and the cell is then wrapped in quotes. A semicolon is not
  // the separator here and needs no quoting.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},       {"", ""},
      {"a,b", "\"a,b\""},       {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"l1\nl2", "\"l1\nl2\""}, {"cr\ronly", "\"cr\ronly\""},
      {"a\tb", "\"a\tb\""},     {"crlf\r\n", "\"crlf\r\n\""},
      {"semi;colon", "semi;colon"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_csv_field(in), out) << in;
}

TEST(AuditCsv, CellsThatASpreadsheetWouldRunAsFormulasStayText) {
  // The apostrophe is added first and the quoting rule is applied to the result: =1,2 becomes
  // '=1,2 and is then wrapped because of its comma. A leading tab is enough by itself, and a
  // harmless phone number starting with + gets the apostrophe too.
  const std::pair<std::string, std::string> cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+34 600", "'+34 600"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"=1,2", "\"'=1,2\""},
      {"\r=1+1", "\"'\r=1+1\""},  // a reader dropping the CR would see =1+1
      {"\t=1+1", "\"'\t=1+1\""},
      {"\tplain", "\"'\tplain\""},
      {"\n=1", "\"\n=1\""},  // quoted, and a line feed starts no formula
      {"a=b", "a=b"},  // only the first character counts
      {" =x", " =x"},
      {"'", "'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_csv_field(in), out) << in;
}

TEST(AuditCsv, HeaderAndRowLayout) {
  const std::string header =
      "ID,Timestamp,Date,Time,UserID,UserName,OperationType,EntityType,EntityID,BusinessNIF,OperationDetails,"
      "OldValues,NewValues,Success,ErrorCode,ErrorMessage,IPAddress,UserAgent,SessionID,TableNumber,OrderID,"
      "PaymentMethod,CreatedAt\n";
  // The 227 characters include the closing line feed.
  EXPECT_EQ(header.size(), 227u);
  EXPECT_EQ(logs_to_csv({}), header);
  AuditLog l;
  l.id = 3;
  // A negative number keeps its bare minus sign in the row: the apostrophe given to text cells
  // starting with - is not applied to this column.
  l.timestamp = -5;
  l.date = "2024-01-01";
  l.time = "10:00:00";
  l.userId = 1;
  l.userName = "Pérez, Ana";
  l.operationType = "login";
  l.entityType = "user";
  l.businessNif = "B1";
  l.newValues = R"({"a":"b"})";
  l.success = false;
  l.orderId = 9;
  l.createdAt = 1000;
  EXPECT_EQ(logs_to_csv({l}),
            header + "3,-5,2024-01-01,10:00:00,1,\"Pérez, Ana\",login,user,,B1,,,\"{\"\"a\"\":\"\"b\"\"}\",false,,,,,,,9,,"
                     "1000\n");
}

TEST_F(StoreTest, ExportAuditLogsJsonAndCsv) {
  AuditLogExportOptions csv;
  csv.format = AuditExportFormat::Csv;
  auto empty = db->export_audit_logs(csv);
  EXPECT_EQ(empty.recordCount, 0);
  // The first line feed being the last character proves that no row follows the header.
  EXPECT_EQ(empty.content.find('\n'), empty.content.size() - 1);  // header only
  EXPECT_EQ(db->export_audit_logs({}).content, "[]");

  db->create_audit_log(request(1));
  auto json = db->export_audit_logs({});
  EXPECT_EQ(json.format, AuditExportFormat::Json);
  EXPECT_EQ(json.recordCount, 1);
  EXPECT_FALSE(json.filePath);
  // Finding the prefix at position 0 pins the two-space indentation and the key order, id before
  // timestamp, which comparing parsed JSON would not notice.
  EXPECT_EQ(json.content.rfind("[\n  {\n    \"id\": 1,\n    \"timestamp\": ", 0), 0u) << json.content;
  auto parsed = nlohmann::json::parse(json.content);
  EXPECT_EQ(parsed[0]["userName"], "Usuario 1");
  EXPECT_TRUE(parsed[0]["entityId"].is_null());
}

}  // namespace
}  // namespace tpv::store
