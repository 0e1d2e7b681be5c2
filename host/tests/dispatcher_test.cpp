/*
 * Drives the Dispatcher in-process over a real store in a temporary folder: a test sends a command
 * name with JSON arguments or raw text, checks the status, error text or value that comes back,
 * and reads the store again through other commands. The fixture signs in one administrador, and
 * ok() sends his tokens for commands that must succeed; expected refusals go through dispatch or
 * dispatchText directly. Where a refusal must write nothing, the store's fingerprint is taken
 * before and after. The last test leaves the fixture out and runs without a store.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <thread>

#include "host/db_state.h"
#include "host/dispatcher.h"
#include "staff_test_support.h"
#include "test_support.h"

namespace tpv::host {
namespace {

using json = nlohmann::json;
using store::testing::TempDir;

// Each test gets its own folder, clock, store and signed-in caller, so ids and audit entries start
// from the same point in each of them.
class DispatcherTest : public ::testing::Test {
 protected:
  // The commands below run as Ramiro, the installation's administrador.
  DispatcherTest()
      : state(std::make_shared<DbState>(store::Database::open(dir.path() / "tpv-velmor.db"))),
        dispatcher(state, HostPaths{dir.path(), dir.path() / "Downloads"}, testing::testStaff(clock)) {
    // The users have to exist before the sign-in, which checks user 1's PIN against the store. The
    // sign-in also writes audit entry 1, which the audit tests below count.
    createDefaultUsers(*state, testing::testInstallation(), testing::kTestPinIterations);
    admin = testing::signIn(dispatcher, 1, "1234");
  }

  // A failed command is recorded with its name and error but does not stop the test, because
  // EXPECT_TRUE is not fatal. The result is a plain json, whose object keys are sorted, so key
  // order has to be checked on dumpValue() instead.
  json ok(std::string_view command, const json& args = json::object()) {
    auto r = dispatcher.dispatch(command, args, admin);
    EXPECT_TRUE(r.ok()) << command << ": " << r.error;
    return r.valueJson();
  }

  // Joins the exported data and the audit log into one text, so equal fingerprints mean that
  // neither records nor audit entries changed. Reading must itself leave no audit entry, or two
  // fingerprints could never match.
  std::string storeFingerprint() { return ok("export_data").dump() + ok("get_audit_logs").dump(); }

  // Members are initialized in this order, whatever the constructor's list says: the store needs
  // the folder's path, and the dispatcher needs both the clock and the state. Moving dispatcher
  // above them would hand it members not yet built. Destruction runs in reverse, so the folder
  // outlives the store opened in it.
  TempDir dir;
  std::shared_ptr<testing::TestClock> clock = std::make_shared<testing::TestClock>();
  std::shared_ptr<DbState> state;
  Dispatcher dispatcher;
  CallerTokens admin;
};

json order(std::int64_t id, int lines) {
  json items = json::array();
  for (int i = 0; i < lines; ++i)
    items.push_back({{"id", id * 100 + i}, {"name", "P" + std::to_string(i)}, {"price", 1.5}, {"quantity", i + 1}});
  return {{"id", id},          {"date", "2024-05-01"}, {"total", 3.0},     {"change", 0},
          {"totalPaid", 3.0},  {"itemCount", lines},   {"tableNumber", 1}, {"paymentMethod", "tarjeta"},
          {"status", "inProgress"},  {"items", items}};
}

// Takes the record by value, so the caller's copy stays as it was. A key already present is
// overwritten.
json with(json record, const char* key, json value) {
  record[key] = std::move(value);
  return record;
}

TEST_F(DispatcherTest, StoreCommandsRoundTripWithRecordKeyOrder) {
  ok("create_user", {{"user", {{"id", 3}, {"name", "Ana"}, {"pinnedProductIds", {3, 7}}}}});
  // Called directly rather than through ok(), because only the dumped text shows the record's own
  // key order. The keys not sent at creation come back filled in: a null picture, the role
  // camarero and mustChangePin false.
  auto r = dispatcher.dispatch("get_users", json::object(), admin);
  ASSERT_TRUE(r.ok());
  EXPECT_NE(r.dumpValue().find(
                R"({"id":3,"name":"Ana","profilePicture":null,"pinnedProductIds":[3,7],"role":"camarero","mustChangePin":false})"),
            std::string::npos)
      << r.dumpValue();
  ok("create_order", {{"order", order(5, 2)}});
  EXPECT_EQ(ok("get_orders")[0]["items"].size(), 2u);
  EXPECT_EQ(ok("init_database"), "Database already initialized");
  EXPECT_TRUE(ok("delete_order", {{"id", 5}}).is_null());
  EXPECT_TRUE(ok("get_orders").empty());
}

TEST_F(DispatcherTest, BadArgumentsAreRefusedBeforeTheStore) {
  // Gives the refused commands something to damage: if the id "1" below were converted to a
  // number, delete_product would remove this product and the fingerprint would differ.
  ok("create_product", {{"product", {{"id", 1}, {"name", "Caña"}, {"price", 2}, {"category", "B"}}}});
  auto before = storeFingerprint();
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // Most errors name the argument that failed; complete_order and settle_order read all their
  // arguments as one record, so theirs name only the command. Numbers are neither rounded nor
  // narrowed: 3.5 is not taken as id 3, and a stock of 3000000000 is refused because an i32 ends
  // at 2147483647. Text is not converted either, so "20" is no amount of cash and a limit holding
  // SQL stops at the type check.
  const Case cases[] = {
      {"create_user", {{"user", {{"id", 3}}}}, "invalid args `user` for command `create_user`: missing field `name`"},
      {"create_user", {{"user", {{"id", 3}, {"name", "Ana"}, {"role", "jefa"}}}},
       "invalid args `user` for command `create_user`: unknown variant `jefa`, expected `camarero`, `encargado` or "
       "`administrador`"},
      {"delete_product", {{"id", 3.5}},
       "invalid args `id` for command `delete_product`: invalid type: floating point `3.5`, expected i64"},
      {"delete_product", json::object(), "invalid args `id` for command `delete_product`: missing required key `id`"},
      {"delete_product", {{"id", "1"}},
       "invalid args `id` for command `delete_product`: invalid type: string \"1\", expected i64"},
      {"create_product", {{"product", {{"id", 2}, {"name", "X"}, {"price", 1}, {"category", "B"}, {"stock", 3000000000LL}}}},
       "invalid args `product` for command `create_product`: invalid value: integer `3000000000`, expected i32"},
      {"import_data", {{"data", {{"products", json::array()}, {"categories", json::array()}}}},
       "invalid args `data` for command `import_data`: missing field `orders`"},
      {"export_audit_logs", {{"options", {{"format", "xml"}}}},
       "invalid args `options` for command `export_audit_logs`: unknown variant `xml`, expected `json` or `csv`"},
      {"get_audit_logs", {{"filter", {{"limit", "10; DROP TABLE audit_logs"}}}},
       "invalid args `filter` for command `get_audit_logs`: invalid type: string \"10; DROP TABLE audit_logs\", "
       "expected i64"},
      {"create_order", json::array(), "invalid args `order` for command `create_order`: missing required key `order`"},
      {"update_order", {{"order", with(order(1, 0), "aeat", "aceptada")}},
       "invalid args `order` for command `update_order`: invalid type: string \"aceptada\", expected a map"},
      {"update_order", {{"order", with(order(1, 0), "version", 1.5)}},
       "invalid args `order` for command `update_order`: invalid type: floating point `1.5`, expected i64"},
      {"complete_order", json::object(), "invalid args for command `complete_order`: missing field `orderId`"},
      {"complete_order", {{"orderId", 1}, {"version", 1}, {"paymentMethod", "efectivo"}, {"cashGiven", "20"}},
       "invalid args for command `complete_order`: invalid type: string \"20\", expected f64"},
      {"settle_order", {{"orderId", 1}, {"version", 1}},
       "invalid args for command `settle_order`: missing field `paymentMethod`"},
      {"correct_invoice", {{"orderId", "1"}},
       "invalid args `orderId` for command `correct_invoice`: invalid type: string \"1\", expected i64"},
      {"set_fiscal_settings", json::object(),
       "invalid args `settings` for command `set_fiscal_settings`: missing required object `settings`"},
      {"set_fiscal_settings", {{"settings", {{"version", 1}, {"taxRate", 21}}}},
       "invalid args `settings` for command `set_fiscal_settings`: missing field `businessData`"},
      {"create_customer", {{"customer", {{"id", 1}, {"cifNif", "B1"}, {"createdAt", "x"}}}},
       "invalid args `customer` for command `create_customer`: missing field `nombreFiscal`"},
      {"delete_customer", {{"id", "1"}},
       "invalid args `id` for command `delete_customer`: invalid type: string \"1\", expected i64"},
  };
  for (const auto& c : cases) {
    auto r = dispatcher.dispatch(c.command, c.args, admin);
    EXPECT_EQ(r.status, CommandStatus::InvalidArgs) << c.command;
    EXPECT_EQ(r.error, c.error);
  }
  // A bad line inside an import refuses the whole document.
  auto doc = json{{"products", {{{"id", 9}, {"name", "N"}, {"price", 1}, {"category", "B"}}}},
                  {"categories", json::array()},
                  {"orders", {order(1, 1), json{{"id", 2}}}}};
  EXPECT_EQ(dispatcher.dispatch("import_data", {{"data", doc}}, admin).status, CommandStatus::InvalidArgs);
  EXPECT_EQ(storeFingerprint(), before);
}

TEST_F(DispatcherTest, UnknownCommandIsNotFoundAndThreadsAreAssigned) {
  // Sent without tokens and still answered NotFound, so the name is looked up before the session
  // is asked for. A known store command without tokens gets SESSION_REQUIRED instead, as the last
  // test shows.
  auto r = dispatcher.dispatch("foo", json::object());
  EXPECT_EQ(r.status, CommandStatus::NotFound);
  EXPECT_EQ(r.error, "command foo not found");
  // Command names are matched with their exact case.
  EXPECT_EQ(dispatcher.dispatch("GET_USERS", json::object()).status, CommandStatus::NotFound);
  // threadFor returns an empty optional for a name it does not know, so a caller must test the
  // result before using it.
  EXPECT_FALSE(Dispatcher::threadFor("foo"));
  for (const char* main : {"greet", "get_screenshots_dir", "save_screenshot_from_base64"})
    EXPECT_EQ(Dispatcher::threadFor(main), CommandThread::Main) << main;
  for (const char* worker : {"get_users", "write_json_config", "import_data", "cleanup_audit_logs", "init_database",
                             "get_customers", "create_customer", "update_customer", "delete_customer",
                             "complete_order", "settle_order", "correct_invoice", "get_fiscal_settings",
                             "set_fiscal_settings", "get_fiscal_outbox"})
    EXPECT_EQ(Dispatcher::threadFor(worker), CommandThread::Worker) << worker;
  auto greeting = ok("greet", {{"name", "Pepe"}}).get<std::string>();
  EXPECT_NE(greeting.find("Pepe"), std::string::npos);
}

TEST_F(DispatcherTest, SetupStateIsReadAndWrittenWithItsArgumentsChecked) {
  // A store where no set-up was ever saved answers with an empty step and completed false, not
  // with an error.
  EXPECT_EQ(ok("get_setup_state"), json({{"step", ""}, {"completed", false}}));
  EXPECT_EQ(ok("set_setup_state", {{"step", "personal"}, {"completed", false}}),
            json({{"step", "personal"}, {"completed", false}}));
  EXPECT_EQ(ok("get_setup_state")["step"], "personal");
  const struct {
    json args;
    const char* code;
  } refused[] = {
      {{{"step", "listo"}}, "BAD_REQUEST"},
      {{{"completed", true}}, "BAD_REQUEST"},
      {{{"step", "listo"}, {"completed", "sí"}}, "BAD_REQUEST"},
      {{{"step", "Paso Uno"}, {"completed", true}}, "SETUP_STATE_INVALID"},
  };
  for (const auto& c : refused) {
    auto r = dispatcher.dispatch("set_setup_state", c.args, admin);
    EXPECT_EQ(r.status, CommandStatus::InvalidArgs) << c.args.dump();
    EXPECT_EQ(r.code, c.code) << c.args.dump();
  }
  // The same step that was refused above with a missing or mistyped partner is accepted once both
  // keys are right.
  EXPECT_EQ(ok("set_setup_state", {{"step", "listo"}, {"completed", true}})["completed"], true);
  EXPECT_EQ(ok("get_setup_state"), json({{"step", "listo"}, {"completed", true}}));
}

TEST_F(DispatcherTest, TextArgumentsNonJsonOversizeAndNonObject) {
  ok("create_user", {{"user", {{"id", 3}, {"name", "Ana"}}}});
  // Empty text counts as no arguments, so a command that needs none still runs.
  EXPECT_TRUE(dispatcher.dispatchText("get_users", "", admin).ok());
  EXPECT_TRUE(dispatcher.dispatchText("delete_user", R"({"id": 3})", admin).ok());
  // The first is not JSON at all; the other two parse, but arguments must be an object. Either way
  // the error names the command, which is the part a client's log needs to place it.
  for (std::string_view bad : {"{not json", "[1,2]", "\"x\""}) {
    auto r = dispatcher.dispatchText("delete_user", bad, admin);
    EXPECT_EQ(r.status, CommandStatus::InvalidArgs) << bad;
    EXPECT_NE(r.error.find("`delete_user`"), std::string::npos);
  }
  // One byte over kMaxArgsBytes, the shortest text the limit refuses.
  std::string huge(Dispatcher::kMaxArgsBytes + 1, ' ');
  EXPECT_EQ(dispatcher.dispatchText("get_users", huge, admin).status, CommandStatus::InvalidArgs);
  // Nested past the limit: refused before it is parsed, never a crash.
  std::string deepRecord;
  // Opens 100000 objects, one inside the other; the next line closes them all around a 1. The text
  // is therefore balanced JSON, and depth is the only thing wrong with its syntax.
  for (int i = 0; i < 100000; ++i) deepRecord += "{\"aeat\":";
  deepRecord += "1" + std::string(100000, '}');
  const std::string importDocument =
      R"({"data":{"orders":[{"id":1,"date":"2024-05-01","total":1,"change":0,"totalPaid":1,"itemCount":0,)"
      R"("tableNumber":0,"paymentMethod":"efectivo","status":"paid","items":[],"aeat":)" +
      deepRecord + "}]}}";
  // The same depth is tried inside an otherwise complete import, as bare objects and as arrays,
  // since a limit that watched only one bracket type or only the top level would let one of them
  // through.
  for (const std::string& nested : {importDocument, deepRecord, std::string(100000, '[') + std::string(100000, ']')}) {
    // No tokens are sent, yet the answer is about the nesting, so the depth is checked before the
    // session.
    auto r = dispatcher.dispatchText("import_data", nested);
    EXPECT_EQ(r.status, CommandStatus::InvalidArgs);
    EXPECT_NE(r.error.find("niveles"), std::string::npos) << r.error;
  }
  EXPECT_EQ(dispatcher.dispatchText("nope", "{}").status, CommandStatus::NotFound);
}

TEST_F(DispatcherTest, GetAuditLogsFilterAbsentNullOrEmpty) {
  json req = {{"userId", 1}, {"userName", "Ana"}, {"operationType", "login"}, {"entityType", "user"},
              {"businessNif", "B1"}, {"success", true}};
  // Three equal entries and the fixture's sign-in make the four expected below.
  for (int i = 0; i < 3; ++i) ok("create_audit_log", {{"request", req}});
  auto all = ok("get_audit_logs");
  EXPECT_EQ(all.size(), 4u);  // and Ramiro's sign-in
  // An absent filter, a null one and an empty object must all mean no filter; the full lists are
  // compared, so the order of the entries counts too.
  EXPECT_EQ(ok("get_audit_logs", {{"filter", nullptr}}), all);
  EXPECT_EQ(ok("get_audit_logs", {{"filter", json::object()}}), all);
  EXPECT_EQ(ok("get_audit_logs", {{"filter", {{"limit", 1}}}}).size(), 1u);
}

// Ids run 1 for the sign-in, then 2 and 3; the clean-up removes those three, and the next entry is
// 4 although the log was empty. Taking the highest id still stored plus one would give 1 again.
TEST_F(DispatcherTest, CreateAuditLogIdIsOneMoreThanHighestEverUsed) {
  json req = {{"userId", 1}, {"userName", "Ana"}, {"operationType", "login"}, {"entityType", "user"},
              {"businessNif", "B1"}, {"success", true}, {"tableNumber", 4}};
  // Entry 1 is Ramiro's sign-in.
  EXPECT_EQ(ok("create_audit_log", {{"request", req}}), 2);
  EXPECT_EQ(ok("create_audit_log", {{"request", req}}), 3);
  // The cutoff lies past the date of all three entries, so the answer, the number of entries
  // removed, includes the sign-in. The clean-up adds no entry of its own, or the next id would be
  // 5.
  EXPECT_EQ(ok("cleanup_audit_logs", {{"cutoffDate", "9999"}}), 3);
  EXPECT_EQ(ok("create_audit_log", {{"request", req}}), 4);  // ids are never reused
  auto csv = ok("export_audit_logs", {{"options", {{"format", "csv"}}}});
  EXPECT_EQ(csv["format"], "csv");
  // Only entry 4 is left to export.
  EXPECT_EQ(csv["recordCount"], 1);
  EXPECT_TRUE(csv["filePath"].is_null());
}

TEST_F(DispatcherTest, TenConcurrentCreateOrdersKeepTheirOwnLines) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own slot and the vector never moves
  // while they run; no lock is needed.
  std::vector<CommandResult> results(10);
  for (int t = 0; t < 10; ++t)
    threads.emplace_back([&, t] { results[t] = dispatcher.dispatch("create_order", {{"order", order(t + 1, t + 1)}}, admin); });
  // Joined before results is read; until then a slot may still be being written.
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_TRUE(r.ok()) << r.error;
  auto orders = ok("get_orders");
  ASSERT_EQ(orders.size(), 10u);
  for (const auto& o : orders) {
    auto id = o["id"].get<std::int64_t>();
    ASSERT_EQ(o["items"].size(), static_cast<std::size_t>(id));
    for (std::size_t i = 0; i < o["items"].size(); ++i) EXPECT_EQ(o["items"][i]["id"], id * 100 + i);
  }
}

TEST_F(DispatcherTest, StoreErrorsPassTextAndUnexpectedFailurePoisons) {
  ok("create_order", {{"order", order(77, 1)}});
  // Goes around the commands to the raw SQLite connection and adds a trigger that aborts every
  // UPDATE on orders, which makes an ordinary store error happen on demand.
  state->withDatabase([](store::Database& db) {
    return sqlite3_exec(store::rawConnection(db),
                        "CREATE TRIGGER refuse BEFORE UPDATE ON orders BEGIN SELECT RAISE(ABORT, 'disk is full'); END",
                        nullptr, nullptr, nullptr);
  });
  // Version 1 is the stored one, so the write passes the version check and reaches the trigger.
  // The order sent has two lines and the stored one has one, so a half-done update would show in
  // the line count below.
  auto r = dispatcher.dispatch("update_order", {{"order", with(order(77, 2), "version", 1)}}, admin);
  EXPECT_EQ(r.status, CommandStatus::Failed);
  EXPECT_EQ(r.error, "disk is full");
  EXPECT_EQ(ok("get_orders")[0]["items"].size(), 1u);  // a store error does not poison

  // An exception that is not a store error leaves withDatabase unchanged, but marks the state as
  // poisoned: what the task left half done is unknown. From here on store commands fail with the
  // same text, including init_database, which does not reset it, and clear_all_data.
  EXPECT_THROW(state->withDatabase([](store::Database&) -> int { throw std::logic_error("bug"); }), std::logic_error);
  for (const char* cmd : {"get_users", "init_database", "clear_all_data"}) {
    auto p = dispatcher.dispatch(cmd, json::object(), admin);
    EXPECT_EQ(p.status, CommandStatus::Failed);
    EXPECT_EQ(p.error, "poisoned lock: another task failed inside");
  }
  EXPECT_TRUE(ok("greet", {{"name", "x"}}).is_string());  // non-store commands still run
}

// Every update and delete command: a missing id answers RecordNotFound with
// the store's text, and nothing is written.
TEST_F(DispatcherTest, UpdatesAndDeletesOfMissingRecordsAnswerNotFound) {
  // The fingerprint covers the audit log as well, so the refusals below must not add entries to it
  // either.
  auto before = storeFingerprint();
  json customer = {{"id", 9}, {"cifNif", "B1"}, {"nombreFiscal", "E"}, {"createdAt", "x"}};
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // No record has id 9. The order is sent with a version so that the missing record is what gets
  // refused, not a missing version.
  const Case cases[] = {
      {"update_user", {{"user", {{"id", 9}, {"name", "A"}}}}, "Registro no encontrado: usuario 9"},
      {"delete_user", {{"id", 9}}, "Registro no encontrado: usuario 9"},
      {"update_product", {{"product", {{"id", 9}, {"name", "A"}, {"price", 1}, {"category", "B"}}}},
       "Registro no encontrado: producto 9"},
      {"delete_product", {{"id", 9}}, "Registro no encontrado: producto 9"},
      {"update_category", {{"category", {{"id", 9}, {"name", "A"}}}}, "Registro no encontrado: categoría 9"},
      {"delete_category", {{"id", 9}}, "Registro no encontrado: categoría 9"},
      {"update_table", {{"table", {{"id", 9}, {"name", "A"}, {"available", true}}}}, "Registro no encontrado: mesa 9"},
      {"delete_table", {{"id", 9}}, "Registro no encontrado: mesa 9"},
      {"update_order", {{"order", with(order(9, 2), "version", 1)}}, "Registro no encontrado: pedido 9"},
      {"delete_order", {{"id", 9}}, "Registro no encontrado: pedido 9"},
      {"update_customer", {{"customer", customer}}, "Registro no encontrado: cliente 9"},
      {"delete_customer", {{"id", 9}}, "Registro no encontrado: cliente 9"},
  };
  for (const auto& c : cases) {
    auto r = dispatcher.dispatch(c.command, c.args, admin);
    EXPECT_EQ(r.status, CommandStatus::RecordNotFound) << c.command;
    EXPECT_EQ(r.error, c.error) << c.command;
  }
  EXPECT_EQ(storeFingerprint(), before);
}

// Follows one order through its versions: created as 1, updated to 2, then refused twice, once
// with the old version 1 and once with none, and finally updated with version 2 to become 3.
// Refused writes do not raise the version.
TEST_F(DispatcherTest, OrderVersionConflictsCarryTheStoredOrder) {
  auto first = order(3, 1);
  first["aeat"] = {{"invoiceNumber", "VLM2026-000004"}, {"status", "pending"}};
  ok("create_order", {{"order", first}});
  auto read = ok("get_orders")[0];
  EXPECT_EQ(read["version"], 1);
  // The invoice number is the store's alone; the page's other keys stay.
  EXPECT_FALSE(read["aeat"].contains("invoiceNumber"));
  EXPECT_EQ(read["aeat"]["status"], "pending");

  // The read copy, changed and written back with its version: accepted.
  read["status"] = "inProgress";
  ok("update_order", {{"order", read}});
  // The same stale copy again: refused with the stored order.
  read["status"] = "cancelled";
  auto stale = dispatcher.dispatch("update_order", {{"order", read}}, admin);
  EXPECT_EQ(stale.status, CommandStatus::Conflict);
  // rfind with position 0 can match only at the start, so this tests the beginning of the message
  // and leaves its ending free.
  EXPECT_EQ(stale.error.rfind("Conflicto de versión", 0), 0u) << stale.error;
  // The conflict carries the stored order, so a client can show or merge it without a second
  // request. Its status is the one from the accepted write, not the cancelled that was just
  // refused.
  const auto& current = stale.current;
  EXPECT_EQ(current["version"], 2);
  EXPECT_EQ(current["status"], "inProgress");
  EXPECT_EQ(current["aeat"]["status"], "pending");  // kept by writes without it
  EXPECT_EQ(stale.current.dump().substr(0, 8), R"({"id":3,)");  // record key order

  // Without a version: refused (428), nothing written.
  auto blind = dispatcher.dispatch("update_order", {{"order", order(3, 2)}}, admin);
  EXPECT_EQ(blind.status, CommandStatus::PreconditionRequired);
  EXPECT_EQ(blind.code, "VERSION_REQUIRED");
  // Succeeds with version 2, which also proves that neither refusal above moved the stored
  // version.
  ok("update_order", {{"order", with(order(3, 2), "version", 2)}});
  auto after = ok("get_orders")[0];
  EXPECT_EQ(after["version"], 3);
  EXPECT_EQ(after["items"].size(), 2u);

  // Sent with five lines against the two stored: both the order returned with the conflict and the
  // one read afterwards must still have two, so creating never overwrites.
  auto dup = dispatcher.dispatch("create_order", {{"order", order(3, 5)}}, admin);
  EXPECT_EQ(dup.status, CommandStatus::Conflict);
  EXPECT_EQ(dup.error, "Conflicto de id: ya existe el pedido 3");
  EXPECT_EQ(dup.current["items"].size(), 2u);
  EXPECT_EQ(ok("get_orders")[0]["items"].size(), 2u);
}

TEST_F(DispatcherTest, CustomersThroughCommandsKeepKeyOrder) {
  // The id does not fit in 32 bits, so it also checks that ids keep their full width on the way in
  // and out.
  json c = {{"id", 1735725600000}, {"cifNif", "B12345678"}, {"nombreFiscal", "Empresa S.L."},
            {"nombreComercial", "Bar"}, {"direccion", ""}, {"codigoPostal", "28001"}, {"poblacion", "Madrid"},
            {"telefono", ""}, {"email", "a@b.es"}, {"activo", true}, {"createdAt", "2026-01-01T10:00:00.000Z"}};
  EXPECT_TRUE(ok("create_customer", {{"customer", c}}).is_null());
  auto r = dispatcher.dispatch("get_customers", json::object(), admin);
  ASSERT_TRUE(r.ok());
  // The whole text is compared, because c itself holds its keys sorted and only the record gives
  // them this order. updatedAt was not sent and comes back as null rather than being left out.
  EXPECT_EQ(r.dumpValue(),
            R"([{"id":1735725600000,"cifNif":"B12345678","nombreFiscal":"Empresa S.L.","nombreComercial":"Bar",)"
            R"("direccion":"","codigoPostal":"28001","poblacion":"Madrid","telefono":"","email":"a@b.es",)"
            R"("activo":true,"createdAt":"2026-01-01T10:00:00.000Z","updatedAt":null}])");
  // An update sends the full record, so c is changed in place and sent again with all its other
  // fields.
  c["activo"] = false;
  c["updatedAt"] = "2026-01-02T10:00:00.000Z";
  ok("update_customer", {{"customer", c}});
  EXPECT_EQ(ok("get_customers")[0]["activo"], false);
  EXPECT_EQ(ok("export_data")["customers"][0]["updatedAt"], "2026-01-02T10:00:00.000Z");
  ok("delete_customer", {{"id", 1735725600000}});
  EXPECT_TRUE(ok("get_customers").empty());
}

TEST(DispatcherNoStore, StoreCommandsReportNotInitialized) {
  // This DbState exists but holds no database; further down the state pointer itself is null. Both
  // must give the same error, not a crash.
  Dispatcher d(std::make_shared<DbState>(), HostPaths{});
  // A session is looked up in the store, so even checking it fails.
  const CallerTokens someone{"a-session-token", ""};
  auto r = d.dispatch("get_products", json::object(), someone);
  EXPECT_EQ(r.status, CommandStatus::Failed);
  EXPECT_EQ(r.error, "Database not initialized");
  // Without a token the refusal comes before the store is touched, so the code is SESSION_REQUIRED
  // even though there is no store.
  EXPECT_EQ(d.dispatch("get_products", json::object()).code, "SESSION_REQUIRED");
  // init_database gets as far as the store's answer without a token, so it needs no session.
  EXPECT_EQ(d.dispatch("init_database", json::object()).error, "Database not initialized");
  Dispatcher noState(nullptr, HostPaths{});
  EXPECT_EQ(noState.dispatch("get_users", json::object(), someone).error, "Database not initialized");
  // greet uses neither store nor session, so it works even with a null state.
  EXPECT_TRUE(noState.dispatch("greet", {{"name", "Ana"}}).ok());
}

}  // namespace
}  // namespace tpv::host
