// Charging and the fiscal record through the dispatcher, against a real
// store: the commands' answers, their refusals with the codes the
// transports send, the audit trail in the caller's name and the sender's wake-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "host/db_state.h"
#include "host/dispatcher.h"
#include "staff_test_support.h"
#include "test_support.h"

namespace tpv::host {
namespace {

using json = nlohmann::json;
using store::testing::TempDir;

// Gives each test a fresh store and one signed-in session per role, so a test picks who acts by
// the tokens it passes.
class FiscalCommandsTest : public ::testing::Test {
 protected:
  FiscalCommandsTest()
      : state(std::make_shared<DbState>(store::Database::open(dir.path() / "tpv-velmor.db"))),
        dispatcher(state, HostPaths{dir.path(), dir.path() / "Downloads"}, testing::testStaff(clock)) {
    // Users come before any sign-in, and the fiscal defaults before any charge, since a sale is
    // refused without the issuer's data.
    createDefaultUsers(*state, testing::testInstallation(), testing::kTestPinIterations);
    ensureFiscalDefaults(*state, testing::testInstallation());
    // Counts how often the sender would be woken, which tests compare with the number of records
    // added.
    dispatcher.onFiscalOutboxAdded([this] { ++wakes; });
    admin = testing::signIn(dispatcher, 1, "1234");
    camarero = testing::signIn(dispatcher, 2, "5678");
    // User 3 is not one of the defaults. The administrador creates it and gives it a PIN, and only
    // then can it sign in.
    ok(admin, "create_user", {{"user", {{"id", 3}, {"name", "Marta"}, {"role", "encargado"}}}});
    ok(admin, "set_user_pin", {{"userId", 3}, {"new", "4321"}});
    encargado = testing::signIn(dispatcher, 3, "4321");
  }

  CommandResult run(const CallerTokens& who, std::string_view command, const json& args = json::object()) {
    return dispatcher.dispatch(command, args, who);
  }
  // For steps that must succeed. It uses EXPECT because gtest's ASSERT macros cannot be used in a
  // function that returns a value; a failure is recorded with its code and the test goes on.
  json ok(const CallerTokens& who, std::string_view command, const json& args = json::object()) {
    auto r = run(who, command, args);
    EXPECT_TRUE(r.ok()) << command << ": " << r.code << " " << r.error;
    return r.valueJson();
  }

  // An open order whose lines add up to 8.60 € whatever total it claims.
  void openOrder(std::int64_t id, double claimedTotal = 999) {
    // 2 × 2.50 + 3 × 1.20 = 5.00 + 3.60 = 8.60. Line ids derive from the order's, 50 and 51 for
    // order 5, so orders do not share them.
    json items = {{{"id", id * 10}, {"name", "Caña"}, {"price", 2.5}, {"quantity", 2}},
                  {{"id", id * 10 + 1}, {"name", "Tapa"}, {"price", 1.2}, {"quantity", 3}}};
    ok(camarero, "create_order",
       {{"order",
         {{"id", id}, {"date", "2026-03-01"}, {"total", claimedTotal}, {"change", 0}, {"totalPaid", 0},
          {"itemCount", 1}, {"tableNumber", 2}, {"paymentMethod", ""}, {"status", "inProgress"}, {"items", items}}}});
  }

  // A newly created order has version 1, hence the default. Charging raises it, so an order
  // already charged or put off needs its new version.
  json charge(std::int64_t id, std::int64_t version = 1, const char* method = "tarjeta") {
    return ok(camarero, "complete_order", {{"orderId", id}, {"version", version}, {"paymentMethod", method}});
  }

  json auditOf(const std::string& operation) {
    return ok(admin, "get_audit_logs", {{"filter", {{"operationType", operation}}}});
  }

  // The directory and clock are declared before the state and dispatcher built from them.
  TempDir dir;
  std::shared_ptr<testing::TestClock> clock = std::make_shared<testing::TestClock>();
  // Shared with the dispatcher, so a test can reach the same database directly and play the
  // sender's part.
  std::shared_ptr<DbState> state;
  Dispatcher dispatcher;
  // Atomic because the test with parallel sales triggers the callback from several threads.
  std::atomic<int> wakes{0};
  CallerTokens admin, camarero, encargado;
};

TEST_F(FiscalCommandsTest, ASaleIsChargedWithTheStoresTotalItsNumberAndARecordToSend) {
  openOrder(5);
  const json sold = charge(5);
  EXPECT_EQ(sold["id"], 5);
  EXPECT_EQ(sold["status"], "paid");
  EXPECT_DOUBLE_EQ(sold["total"].get<double>(), 8.6);  // the lines, not the 999 the page sent
  EXPECT_EQ(sold["version"], 2);
  // The series, the year and a six-digit counter, which starts at 1 in a fresh store.
  EXPECT_EQ(sold["aeat"]["invoiceNumber"], "VLM2026-000001");
  EXPECT_EQ(sold["aeat"]["invoiceStatus"], "pending");
  EXPECT_EQ(sold["invoice"]["number"], "VLM2026-000001");
  EXPECT_EQ(sold["invoice"]["state"], "pending");
  // The invoice data appears twice in the answer, under "aeat" and under "invoice", and the two
  // must agree.
  EXPECT_EQ(sold["invoice"]["qrUrl"], sold["aeat"]["qrUrl"]);
  EXPECT_EQ(sold["invoice"]["qrUrl"].get<std::string>().rfind("https://", 0), 0u);
  EXPECT_EQ(wakes, 1);

  const json outbox = ok(camarero, "get_fiscal_outbox");
  EXPECT_EQ(outbox["waiting"], 1);
  // Dividing one duration by another gives a plain number, here milliseconds since the epoch. The
  // exact match relies on the test clock standing still between the sale and this check.
  EXPECT_EQ(outbox["oldestCreatedAt"], clock->now().time_since_epoch() / std::chrono::milliseconds(1));
  EXPECT_TRUE(outbox["lastError"].is_null());

  // The trail names the waiter who charged it, with the number.
  const json entries = auditOf("order_complete");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["userName"], "Celia");
  EXPECT_EQ(entries[0]["entityType"], "order");
  // The audit entry keeps the entity id as text, while orderId further down is a number.
  EXPECT_EQ(entries[0]["entityId"], "5");
  EXPECT_NE(entries[0]["operationDetails"].get<std::string>().find("VLM2026-000001"), std::string::npos);
  // The amount is written the Spanish way, with a decimal comma, and again comes from the lines
  // and not from the claimed 999.
  EXPECT_NE(entries[0]["operationDetails"].get<std::string>().find("8,60 €"), std::string::npos);
  // The store wrote the emission itself, in the same caller's name.
  const json issued = auditOf("invoice_issue");
  ASSERT_EQ(issued.size(), 1u);
  EXPECT_EQ(issued[0]["userName"], "Celia");
  EXPECT_EQ(issued[0]["operationDetails"], "Factura emitida VLM2026-000001");
  EXPECT_EQ(issued[0]["orderId"], 5);
  EXPECT_EQ(issued[0]["businessNif"], testing::testInstallation().businessNif);
}

TEST_F(FiscalCommandsTest, RefusalsCarryTheirStatusAndCodeAndTakeNoNumber) {
  openOrder(1);
  openOrder(2);
  // Customer 40 exists but is inactive and 41 is never created; both must give the same code.
  ok(admin, "create_customer",
     {{"customer", {{"id", 40}, {"cifNif", "B12345678"}, {"nombreFiscal", "Empresa S.L."}, {"createdAt", "x"},
                    {"activo", false}}}});
  // The rows for order 1 depend on each refusal leaving it open at version 1, or later rows would
  // fail for another reason. Cash of 5 is short of 8.60, and cash without an amount is refused in
  // the same way. A missing version and an old one have different statuses: the first asks for a
  // version, the second reports a conflict.
  const struct {
    const char* what;
    json args;
    CommandStatus status;
    const char* code;
  } cases[] = {
      {"sin versión", {{"orderId", 1}, {"paymentMethod", "tarjeta"}}, CommandStatus::PreconditionRequired,
       "VERSION_REQUIRED"},
      {"versión vieja", {{"orderId", 1}, {"version", 7}, {"paymentMethod", "tarjeta"}}, CommandStatus::Conflict,
       "CONFLICT"},
      {"efectivo de menos", {{"orderId", 1}, {"version", 1}, {"paymentMethod", "efectivo"}, {"cashGiven", 5}},
       CommandStatus::InvalidArgs, "PAYMENT_REFUSED"},
      {"efectivo sin importe", {{"orderId", 1}, {"version", 1}, {"paymentMethod", "efectivo"}},
       CommandStatus::InvalidArgs, "PAYMENT_REFUSED"},
      {"cliente de baja", {{"orderId", 1}, {"version", 1}, {"paymentMethod", "tarjeta"}, {"customerId", 40}},
       CommandStatus::InvalidArgs, "CUSTOMER_INVALID"},
      {"cliente inexistente", {{"orderId", 1}, {"version", 1}, {"paymentMethod", "tarjeta"}, {"customerId", 41}},
       CommandStatus::InvalidArgs, "CUSTOMER_INVALID"},
      {"pedido inexistente", {{"orderId", 99}, {"version", 1}, {"paymentMethod", "tarjeta"}},
       CommandStatus::RecordNotFound, "NOT_FOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = run(camarero, "complete_order", c.args);
    EXPECT_EQ(r.status, c.status) << r.error;
    EXPECT_EQ(r.code, c.code);
    EXPECT_FALSE(r.error.empty());
    // A conflict brings the order as it is now, so the caller can refresh without asking again.
    if (c.status == CommandStatus::Conflict) EXPECT_EQ(r.current["id"], 1);
  }
  EXPECT_EQ(wakes, 0);
  // Nothing above took a number: the next sales get the first ones.
  EXPECT_EQ(charge(2)["aeat"]["invoiceNumber"], "VLM2026-000001");
  // Order 2 was charged first and has number 1: numbers follow the order of charging, not the
  // order ids.
  EXPECT_EQ(charge(1)["aeat"]["invoiceNumber"], "VLM2026-000002");
  // A charged order is charged once.
  auto again = run(camarero, "complete_order", {{"orderId", 1}, {"version", 2}, {"paymentMethod", "tarjeta"}});
  // Version 2 is the current one, so this conflict comes from the order being paid already and not
  // from a stale version.
  EXPECT_EQ(again.status, CommandStatus::Conflict);
  EXPECT_EQ(again.current["status"], "paid");
  // Lines the store refuses never make an order to charge.
  auto negative = run(camarero, "create_order",
                      {{"order",
                        {{"id", 3}, {"date", "2026-03-01"}, {"total", 1}, {"change", 0}, {"totalPaid", 0},
                         {"itemCount", 1}, {"tableNumber", 2}, {"paymentMethod", ""}, {"status", "inProgress"},
                         {"items", {{{"id", 30}, {"name", "Caña"}, {"price", 2.5}, {"quantity", -1}}}}}}});
  // The quantity of -1 is refused at creation, so no order with such a line is ever there to
  // charge.
  EXPECT_EQ(negative.status, CommandStatus::InvalidArgs);
  EXPECT_EQ(negative.code, "ORDER_INVALID");
}

TEST_F(FiscalCommandsTest, PayLaterHasNoNumberUntilSettled) {
  openOrder(8);
  // "pendiente" is what the caller sends and "pagar_luego" is what is stored. The order leaves the
  // open state, but without a number, a record to send or a wake-up.
  const json later = charge(8, 1, "pendiente");
  EXPECT_EQ(later["status"], "unpaid");
  EXPECT_EQ(later["paymentMethod"], "pagar_luego");
  EXPECT_TRUE(later["invoice"].is_null());
  EXPECT_EQ(wakes, 0);
  EXPECT_EQ(ok(camarero, "get_fiscal_outbox")["waiting"], 0);

  // Settling asks for the version just as charging does.
  auto early = run(camarero, "settle_order", {{"orderId", 8}, {"paymentMethod", "tarjeta"}});
  EXPECT_EQ(early.code, "VERSION_REQUIRED");
  // Takes the version from the previous answer, since putting off the payment changed the order.
  const json settled = ok(camarero, "settle_order",
                          {{"orderId", 8}, {"version", later["version"]}, {"paymentMethod", "efectivo"}, {"cashGiven", 10}});
  EXPECT_EQ(settled["status"], "paid");
  EXPECT_EQ(settled["invoice"]["number"], "VLM2026-000001");
  // 10 - 8.60 = 1.40, compared with a small tolerance because these amounts are not exact in
  // binary.
  EXPECT_DOUBLE_EQ(settled["change"].get<double>(), 1.4);
  EXPECT_EQ(wakes, 1);
  // Settling is logged under its own operation, apart from the order_complete of a direct charge.
  const json entries = auditOf("payment_process");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["userName"], "Celia");
}

TEST_F(FiscalCommandsTest, FiscalSettingsAreReadByAnyoneAndWrittenByTheAdministradorWithTheirVersion) {
  const json read = ok(camarero, "get_fiscal_settings");
  EXPECT_EQ(read["businessData"]["nif"], "B41872508");  // from the installation file
  EXPECT_EQ(read["businessData"]["nombreRazon"], "Bar El Velmor S.L.");
  EXPECT_EQ(read["autoSendInvoices"], true);
  EXPECT_EQ(read["mode"], "verifactu");
  EXPECT_EQ(read["installationId"].get<std::string>().size(), 32u);

  // A copy of what was read, so it carries the version that the store will compare.
  json changed = read;
  changed["businessData"]["serieFactura"] = "BAR";
  changed["taxRate"] = 10;
  // The settings and their version are valid here, so the role is the only reason to refuse.
  EXPECT_EQ(run(camarero, "set_fiscal_settings", {{"settings", changed}}).code, "ROLE_REQUIRED");
  json unversioned = changed;
  unversioned.erase("version");
  auto missing = run(admin, "set_fiscal_settings", {{"settings", unversioned}});
  EXPECT_EQ(missing.status, CommandStatus::PreconditionRequired);
  EXPECT_EQ(missing.code, "VERSION_REQUIRED");
  // The version is right and only the rate is wrong: 3 is refused, while the 10 in changed is
  // accepted below.
  json badRate = changed;
  badRate["taxRate"] = 3;
  auto refused = run(admin, "set_fiscal_settings", {{"settings", badRate}});
  EXPECT_EQ(refused.status, CommandStatus::InvalidArgs);
  EXPECT_EQ(refused.code, "FISCAL_SETTINGS_INVALID");

  const json stored = ok(admin, "set_fiscal_settings", {{"settings", changed}});
  EXPECT_EQ(stored["businessData"]["serieFactura"], "BAR");
  EXPECT_EQ(stored["version"], read["version"].get<std::int64_t>() + 1);
  // The installation's id must survive a save, along with the version rising by exactly one.
  EXPECT_EQ(stored["installationId"], read["installationId"]);
  // The same stale copy again: 409 with the stored settings whole.
  auto stale = run(admin, "set_fiscal_settings", {{"settings", changed}});
  EXPECT_EQ(stale.status, CommandStatus::Conflict);
  EXPECT_EQ(stale.code, "CONFLICT");
  // Going through text gives a plain json value, so the two are compared by content. Equality with
  // stored also shows that the refused save changed nothing.
  EXPECT_EQ(json::parse(stale.details["current"].dump()), stored);
  const json entries = auditOf("settings_change");
  // Five attempts so far and one entry: the four that were refused leave no trace under this
  // operation.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["userName"], "Ramiro");
  // Only the fields that changed are named, each with its old and new value.
  EXPECT_EQ(entries[0]["operationDetails"], "Ajustes fiscales cambiados: IVA 21 % → 10 %, serie VLM → BAR");

  // Without the issuer's data no sale is charged.
  json blank = stored;
  // Built on stored and not on read, so its version is current. An empty NIF can be saved; it is
  // charging that refuses it.
  blank["businessData"]["nif"] = "";
  ok(admin, "set_fiscal_settings", {{"settings", blank}});
  openOrder(4);
  auto incomplete = run(camarero, "complete_order", {{"orderId", 4}, {"version", 1}, {"paymentMethod", "tarjeta"}});
  EXPECT_EQ(incomplete.status, CommandStatus::InvalidArgs);
  EXPECT_EQ(incomplete.code, "FISCAL_DATA_INCOMPLETE");
}

TEST_F(FiscalCommandsTest, AnEncargadoCorrectsARejectedInvoice) {
  openOrder(6);
  charge(6);
  // The invoice is still pending, and only a rejected one can be corrected.
  auto notRejected = run(encargado, "correct_invoice", {{"orderId", 6}});
  EXPECT_EQ(notRejected.status, CommandStatus::Conflict);
  // What the sender does with AEAT's refusal.
  state->withDatabase([](store::Database& db) {
    // The entry is the record that charge(6) queued, the only one in this store.
    const auto entry = db.next_outbox_entry();
    ASSERT_TRUE(entry);
    db.apply_fiscal_outcome(entry->id, {"rejected", std::nullopt, "1104", "NIF no identificado", 1772366500000});
  });
  // The charge already woke the sender once, so the count starts again to isolate the correction.
  wakes = 0;
  EXPECT_EQ(run(camarero, "correct_invoice", {{"orderId", 6}}).code, "ROLE_REQUIRED");
  // The invoice keeps its number and goes back to pending; a correction takes no new number from
  // the series.
  const json corrected = ok(encargado, "correct_invoice", {{"orderId", 6}});
  EXPECT_EQ(corrected["aeat"]["invoiceStatus"], "pending");
  EXPECT_EQ(corrected["aeat"]["invoiceNumber"], "VLM2026-000001");
  EXPECT_EQ(wakes, 1);
  // A corrected record waits in the outbox again, with a request body of its own to read.
  const auto entry = state->withDatabase([](store::Database& db) { return db.next_outbox_entry(); });
  ASSERT_TRUE(entry);
  const json request = json::parse(entry->requestJson);
  // The stored request has to state that it is a correction and that a rejection came before it.
  EXPECT_EQ(request["RegistroFactura"][0]["Subsanacion"], "S");
  EXPECT_EQ(request["RegistroFactura"][0]["RechazoPrevio"], "X");
  const json entries = auditOf("invoice_correction");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["userName"], "Marta");
}

TEST_F(FiscalCommandsTest, SalesChargedAtOnceGetConsecutiveNumbers) {
  constexpr int kSales = 16;
  for (int i = 1; i <= kSales; ++i) openOrder(i);
  // Sized beforehand so that each thread writes only its own element. No lock is needed, and the
  // vector never reallocates while threads are running.
  std::vector<std::string> numbers(kSales);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSales; ++i)
    threads.emplace_back([&, i] {
      // Orders are numbered from 1 and slots from 0, so each thread charges a different order.
      auto r = run(camarero, "complete_order", {{"orderId", i + 1}, {"version", 1}, {"paymentMethod", "tarjeta"}});
      // A failure puts its error text in the slot, so it shows up in the comparison below in place
      // of a number.
      numbers[i] = r.ok() ? r.value["invoice"]["number"].get<std::string>() : r.error;
    });
  // The results may be read only once all the threads have finished.
  for (auto& t : threads) t.join();
  // Which sale gets which number depends on the threads' timing, so only the set is checked. The
  // zero padding makes text order equal to numeric order: 000009 comes before 000010. A gap or a
  // repeated number would shift the sequence and fail.
  std::sort(numbers.begin(), numbers.end());
  for (int i = 0; i < kSales; ++i) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "VLM2026-%06d", i + 1);
    EXPECT_EQ(numbers[i], expected);
  }
  // No sale may lose its record when several are charged together.
  EXPECT_EQ(ok(camarero, "get_fiscal_outbox")["waiting"], kSales);
  // A number cannot be taken on its own: the dispatcher knows no such command. NotFound is its
  // answer for an unknown command, different from the RecordNotFound given for a missing order.
  EXPECT_EQ(run(camarero, "next_invoice_number", json::object()).status, CommandStatus::NotFound);
}

}  // namespace
}  // namespace tpv::host
