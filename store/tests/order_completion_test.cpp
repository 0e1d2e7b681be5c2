// Charging an order: the checks, the total from the lines, the invoice
// number (per series and local year, never repeated, never skipped), the
// fiscal record and the outbox entry, all in one transaction.
#include <functional>
#include <set>
#include <thread>

#include "fiscal_test_support.h"
#include "store/records_json.h"

namespace tpv::store {
namespace {

using nlohmann::json;
using testing::FiscalTest;
using testing::kMarch15;
using testing::line;
using testing::ruleCode;
using testing::StoreTest;

// The store writes the emission into the audit trail in the charge's own
// transaction: one entry per number taken, none for a sale left to pay later
// or a refused charge.
TEST_F(FiscalTest, EachInvoiceNumberTakenLeavesOneAuditEntryInTheActorsName) {
  const AuditActor celia{2, "Celia", "B41872508"};
  const auto issued = [&] {
    AuditLogFilter f;
    f.operationType = "invoice_issue";
    return db->get_audit_logs(f);
  };
  openSale(1);
  openSale(2);
  openSale(3);
  auto cash = request(1, "efectivo", 10);
  cash.actor = celia;
  db->complete_order(cash);
  auto refused = request(2, "efectivo", 1);  // not enough cash
  refused.actor = celia;
  EXPECT_EQ(ruleCode([&] { db->complete_order(refused); }), "PAYMENT_REFUSED");
  auto later = request(3, "pagar_luego");
  later.actor = celia;
  db->complete_order(later);
  ASSERT_EQ(issued().size(), 1u);

  SettleOrderRequest settle;
  settle.orderId = 3;
  settle.version = 2;
  settle.paymentMethod = "tarjeta";
  settle.nowMs = kMarch15;
  settle.actor = {3, "Marta", "B41872508"};
  db->settle_order(settle);

  const auto entries = issued();  // newest first
  ASSERT_EQ(entries.size(), 2u);
  const struct {
    const char* details;
    const char* user;
    std::int64_t order;
    const char* method;
  } expected[] = {{"Factura emitida VLM2026-000002", "Marta", 3, "tarjeta"},
                  {"Factura emitida VLM2026-000001", "Celia", 1, "efectivo"}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].operationDetails, expected[i].details);
    EXPECT_EQ(entries[i].userName, expected[i].user);
    EXPECT_EQ(entries[i].orderId, expected[i].order);
    EXPECT_EQ(entries[i].paymentMethod, expected[i].method);
    EXPECT_EQ(entries[i].entityType, "order");
    EXPECT_EQ(entries[i].businessNif, "B41872508");
    EXPECT_EQ(entries[i].tableNumber, 2);
  }
}

TEST_F(FiscalTest, CompletionTable) {
  struct Case {
    const char* what;
    std::function<void(Order&)> prepare;  // the stored lines, written as another program could
    std::string method;
    std::optional<double> cash;
    const char* refusedCode;  // "" = charged
    const char* status;
    double total, totalPaid, change;
    bool numbered;
  };
  const auto setLines = [&](std::int64_t id, const std::string& values) {
    sql("DELETE FROM order_items WHERE order_id = " + std::to_string(id) +
        "; INSERT INTO order_items (order_id, product_id, name, price, quantity) VALUES " + values);
  };
  std::int64_t id = 100;
  const std::vector<Case> cases = {
      {"cash above the total", nullptr, "efectivo", 10, "", "paid", 8.15, 10, 1.85, true},
      {"cash exactly the total", nullptr, "efectivo", 8.15, "", "paid", 8.15, 8.15, 0, true},
      {"cash below the total", nullptr, "efectivo", 8.14, "PAYMENT_REFUSED", "", 0, 0, 0, false},
      {"cash missing", nullptr, "efectivo", std::nullopt, "PAYMENT_REFUSED", "", 0, 0, 0, false},
      {"card", nullptr, "tarjeta", 50, "", "paid", 8.15, 8.15, 0, true},
      {"pay later", nullptr, "pendiente", std::nullopt, "", "unpaid", 8.15, 0, 0, false},
      {"pay later, the client's name", nullptr, "pagar_luego", std::nullopt, "", "unpaid", 8.15, 0, 0, false},
      {"unknown method", nullptr, "bizum", std::nullopt, "PAYMENT_REFUSED", "", 0, 0, 0, false},
      {"a wrong stored total is not what is charged",
       [&](Order& o) { sql("UPDATE orders SET total = 999, item_count = 77 WHERE id = " + std::to_string(o.id)); },
       "tarjeta", std::nullopt, "", "paid", 8.15, 8.15, 0, true},
      {"zero quantity", [&](Order& o) { setLines(o.id, "(" + std::to_string(o.id) + ", 1, 'Caña', 2, 0)"); },
       "tarjeta", std::nullopt, "ORDER_INVALID", "", 0, 0, 0, false},
      {"negative quantity", [&](Order& o) { setLines(o.id, "(" + std::to_string(o.id) + ", 1, 'Caña', 2, -2)"); },
       "tarjeta", std::nullopt, "ORDER_INVALID", "", 0, 0, 0, false},
      {"negative price", [&](Order& o) { setLines(o.id, "(" + std::to_string(o.id) + ", 1, 'Caña', -2, 1)"); },
       "efectivo", 100, "ORDER_INVALID", "", 0, 0, 0, false},
      {"no lines", [&](Order& o) { sql("DELETE FROM order_items WHERE order_id = " + std::to_string(o.id)); },
       "tarjeta", std::nullopt,
       "ORDER_INVALID", "", 0, 0, 0, false},
      {"nothing to charge", [&](Order& o) { setLines(o.id, "(" + std::to_string(o.id) + ", 1, 'Agua', 0, 2)"); },
       "tarjeta", std::nullopt, "PAYMENT_REFUSED", "", 0, 0, 0, false},
      {"half cents round up per line",
       [&](Order& o) { setLines(o.id, "(" + std::to_string(o.id) + ", 1, 'Vino', 0.125, 1), (" +
                                          std::to_string(o.id) + ", 2, 'Pan', 0.125, 1)"); },
       "tarjeta", std::nullopt, "", "paid", 0.26, 0.26, 0, true},
  };
  int issued = 0;
  for (const auto& c : cases) {
    Order o = openSale(++id);
    if (c.prepare) c.prepare(o);
    const auto outboxBefore = count("fiscal_outbox");
    const auto code = ruleCode([&] {
      const Order done = db->complete_order(request(o.id, c.method, c.cash));
      EXPECT_EQ(done.status, c.status) << c.what;
      EXPECT_DOUBLE_EQ(done.total, c.total) << c.what;
      EXPECT_DOUBLE_EQ(done.totalPaid, c.totalPaid) << c.what;
      EXPECT_DOUBLE_EQ(done.change, c.change) << c.what;
      EXPECT_EQ(done.version, 2) << c.what;
      EXPECT_EQ(toJson(done), toJson(stored(o.id))) << c.what;
      const json aeat = aeatOf(done);
      if (c.numbered) {
        char number[32];
        std::snprintf(number, sizeof number, "VLM2026-%06d", ++issued);
        EXPECT_EQ(aeat["invoiceNumber"], number) << c.what;
        EXPECT_EQ(done.paymentMethod, c.method) << c.what;
        EXPECT_EQ(count("fiscal_outbox"), outboxBefore + 1) << c.what;
      } else {
        EXPECT_FALSE(aeat.is_object() && aeat.contains("invoiceNumber")) << c.what;
        EXPECT_EQ(done.paymentMethod, "pagar_luego") << c.what;
        EXPECT_EQ(count("fiscal_outbox"), outboxBefore) << c.what;
      }
    });
    EXPECT_EQ(code, c.refusedCode) << c.what;
    if (*c.refusedCode) {  // nothing of a refused charge is kept
      const Order after = stored(o.id);
      EXPECT_EQ(after.status, "inProgress") << c.what;
      EXPECT_EQ(after.version, 1) << c.what;
      EXPECT_FALSE(after.aeat) << c.what;
      EXPECT_EQ(count("fiscal_outbox"), outboxBefore) << c.what;
    }
  }
  // Refused charges took no number: the counter is exactly the charged sales.
  EXPECT_EQ(issued, 5);
  Order next = openSale(++id);
  EXPECT_EQ(aeatOf(db->complete_order(request(next.id, "tarjeta")))["invoiceNumber"], "VLM2026-000006");
}

TEST_F(FiscalTest, RefusedChargesNameTheirReasonInSpanish) {
  openSale(1);
  try {
    db->complete_order(request(1, "efectivo", 5));
    FAIL();
  } catch (const OrderRuleError& e) {
    EXPECT_EQ(std::string(e.what()), "Importe insuficiente: el total es 8.15 € y se entregaron 5.00 €");
  }
  sql("UPDATE order_items SET quantity = 0 WHERE name = 'Café'");
  try {
    db->complete_order(request(1, "tarjeta"));
    FAIL();
  } catch (const OrderRuleError& e) {
    EXPECT_EQ(std::string(e.what()), "La cantidad de «Café» debe ser un número entero mayor que 0");
  }
}

TEST_F(FiscalTest, VersionAndStateOfTheOrderAreChecked) {
  openSale(1);
  auto noVersion = request(1, "tarjeta");
  noVersion.version = std::nullopt;
  EXPECT_THROW(db->complete_order(noVersion), VersionRequiredError);
  auto stale = request(1, "tarjeta");
  stale.version = 7;
  try {
    db->complete_order(stale);
    FAIL();
  } catch (const ConflictError& e) {
    EXPECT_EQ(e.current.version, 1);
    EXPECT_EQ(e.current.status, "inProgress");
  }
  EXPECT_THROW(db->complete_order(request(99, "tarjeta")), NotFoundError);
  const Order done = db->complete_order(request(1, "tarjeta"));
  // A second charge (another terminal, a double tap) gets the charged order back.
  auto again = request(1, "tarjeta");
  again.version = done.version;
  try {
    db->complete_order(again);
    FAIL();
  } catch (const ConflictError& e) {
    EXPECT_STREQ(e.what(), "El pedido ya está completado");
    EXPECT_EQ(aeatOf(e.current)["invoiceNumber"], "VLM2026-000001");
  }
  EXPECT_EQ(count("fiscal_outbox"), 1);
  EXPECT_EQ(db->get_orders().size(), 1u);
}

TEST_F(FiscalTest, TheFiscalRecordAndTheRegistrationRequest) {
  openSale(1);
  const Order done = db->complete_order(request(1, "efectivo", 20));
  const json aeat = aeatOf(done);
  const json expected = json::parse(R"({
    "invoiceSent": false, "invoiceStatus": "pending",
    "invoiceNumber": "VLM2026-000001", "numSerieFactura": "VLM2026-000001",
    "fechaExpedicion": "15-03-2026", "idEmisorFactura": "B12345678", "nombreRazonEmisor": "Bar Velmor S.L.",
    "invoiceType": "F2",
    "taxBreakdown": [{"rate": 21, "baseAmount": 6.74, "taxAmount": 1.41}],
    "qrUrl": "https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345678&numserie=VLM2026-000001&fecha=15-03-2026&importe=8.15",
    "issuedAt": "2026-03-15T12:00:00.000Z"})");
  EXPECT_EQ(aeat, expected);
  EXPECT_EQ(done.date, "2026-03-15");  // the order's own date is kept
  EXPECT_EQ(done.tableNumber, 2);

  const auto entry = db->next_outbox_entry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->orderId, 1);
  EXPECT_EQ(entry->kind, "alta");
  EXPECT_EQ(entry->state, "waiting");
  EXPECT_EQ(entry->createdAt, kMarch15);
  EXPECT_EQ(entry->attempts, 0);
  EXPECT_FALSE(entry->incident);
  const json request = json::parse(entry->requestJson);
  const json expectedRequest = json::parse(R"({
    "Cabecera": {"ObligadoEmision": {"NombreRazon": "Bar Velmor S.L.", "NIF": "B12345678"}, "TipoComunicacion": "A0"},
    "RegistroFactura": [{
      "IDFactura": {"IDEmisorFactura": "B12345678", "NumSerieFactura": "VLM2026-000001", "FechaExpedicion": "15-03-2026"},
      "NombreRazonEmisor": "Bar Velmor S.L.", "TipoFactura": "F2",
      "Desglose": {"DetalleDesglose": [{"Impuesto": "01", "ClaveRegimen": "01", "CalificacionOperacion": "S1",
                                        "BaseImponible": 6.74, "TipoImpositivo": 21, "CuotaRepercutida": 1.41}]},
      "Importe": {"TotalFactura": 8.15},
      "DescripcionOperacion": "Venta de servicios de hostelería"}],
    "SistemaInformatico": {"NumeroInstalacion": ""}})");
  json withId = expectedRequest;
  withId["SistemaInformatico"]["NumeroInstalacion"] = db->installation_id();
  EXPECT_EQ(request, withId);
}

TEST_F(FiscalTest, ProductionQrOnlyWhenTheBridgeServesProductionOrIsUnknownAndConfiguredSo) {
  const struct {
    const char* configured;
    const char* served;
    bool production;
  } cases[] = {
      {"test", "", false},          {"production", "", true},          {"production", "production", true},
      {"production", "test", false}, {"production", "simulation", false}, {"test", "production", true},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    auto s = db->get_fiscal_settings();
    s.environment = c.configured;
    db->set_fiscal_settings(s, s.version);
    db->set_served_environment(c.served);
    openSale(++id);
    const std::string qr = aeatOf(db->complete_order(request(id, "tarjeta")))["qrUrl"];
    EXPECT_EQ(qr.rfind(c.production ? "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?"
                                     : "https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR?",
                       0),
              0u)
        << c.configured << "/" << c.served << ": " << qr;
  }
}

TEST_F(FiscalTest, AFullInvoiceCarriesTheCustomerAsItWasWhenCharged) {
  db->create_customer({10, "a11111111", "Cliente S.A.", "", "C/ Mayor 1", "28001", "Madrid", "", "", true, "x", {}});
  db->create_customer({11, "A22222222", "Baja S.L.", "", "", "", "", "", "", false, "x", {}});
  db->create_customer({12, " ", "Sin NIF", "", "", "", "", "", "", true, "x", {}});
  std::int64_t id = 0;
  for (const std::int64_t refused : {11, 12, 99}) {
    openSale(++id);
    auto r = request(id, "tarjeta");
    r.customerId = refused;
    EXPECT_EQ(ruleCode([&] { db->complete_order(r); }), "CUSTOMER_INVALID") << refused;
  }
  openSale(++id);
  auto r = request(id, "tarjeta");
  r.customerId = 10;
  const json aeat = aeatOf(db->complete_order(r));
  EXPECT_EQ(aeat["invoiceType"], "F1");
  EXPECT_EQ(aeat["invoiceNumber"], "VLM2026-000001");
  EXPECT_EQ(aeat["customer"], json::parse(R"({"id":10,"cifNif":"a11111111","nombreFiscal":"Cliente S.A.",
      "direccion":"C/ Mayor 1","codigoPostal":"28001","poblacion":"Madrid"})"));
  const json request = json::parse(db->next_outbox_entry()->requestJson);
  EXPECT_EQ(request["RegistroFactura"][0]["TipoFactura"], "F1");
  EXPECT_EQ(request["RegistroFactura"][0]["Destinatarios"],
            json::parse(R"({"IDDestinatario":[{"NombreRazon":"Cliente S.A.","NIF":"A11111111"}]})"));
  // A later change of the customer does not touch the issued invoice.
  db->update_customer({10, "A11111111", "Otro nombre", "", "", "", "", "", "", true, "x", {}});
  EXPECT_EQ(aeatOf(stored(id))["customer"]["nombreFiscal"], "Cliente S.A.");
}

TEST_F(StoreTest, IncompleteFiscalDataRefusesAPaidSaleButNotAPayLaterOne) {
  Order o = testing::openOrder(1, 2);
  db->create_order(o);
  db->create_order(testing::openOrder(2, 1));
  CompleteOrderRequest r{1, 1, "tarjeta", std::nullopt, std::nullopt, kMarch15};
  try {
    db->complete_order(r);
    FAIL();
  } catch (const OrderRuleError& e) {
    EXPECT_EQ(e.code, "FISCAL_DATA_INCOMPLETE");
    EXPECT_STREQ(e.what(), "Faltan los datos fiscales del negocio (NIF y razón social) en Ajustes → VERI*FACTU");
  }
  db->ensure_fiscal_defaults("B12345678", "");  // NIF without a name is still incomplete
  EXPECT_EQ(testing::ruleCode([&] { db->complete_order(r); }), "FISCAL_DATA_INCOMPLETE");
  EXPECT_EQ(db->complete_order({2, 1, "pendiente", std::nullopt, std::nullopt, kMarch15}).status, "unpaid");
  EXPECT_EQ(count("invoice_counters"), 0);
  EXPECT_EQ(count("fiscal_outbox"), 0);
}

TEST_F(FiscalTest, NumbersRunPerSeriesAndLocalYear) {
  testing::ScopedTimeZone madrid("Europe/Madrid");
  const auto charge = [&](std::int64_t id, std::int64_t nowMs) {
    openSale(id);
    return aeatOf(db->complete_order(request(id, "tarjeta", std::nullopt, nowMs)));
  };
  // 2025-12-31 23:30 UTC is already 1 January 2026 in Madrid.
  json first = charge(1, 1767223800000);
  EXPECT_EQ(first["invoiceNumber"], "VLM2026-000001");
  EXPECT_EQ(first["fechaExpedicion"], "01-01-2026");
  EXPECT_EQ(charge(2, kMarch15)["invoiceNumber"], "VLM2026-000002");
  auto s = db->get_fiscal_settings();
  s.serieFactura = "TER-";
  db->set_fiscal_settings(s, s.version);
  EXPECT_EQ(charge(3, kMarch15)["invoiceNumber"], "TER-2026-000001");
  EXPECT_EQ(charge(4, 1801483200000)["invoiceNumber"], "TER-2027-000001");  // a new year starts again
  s = db->get_fiscal_settings();
  s.serieFactura = "VLM";
  db->set_fiscal_settings(s, s.version);
  EXPECT_EQ(charge(5, kMarch15)["invoiceNumber"], "VLM2026-000003");  // the first series goes on
}

TEST_F(FiscalTest, SettlingAPayLaterOrderNumbersItThen) {
  openSale(1);
  openSale(2);
  db->create_customer({10, "A11111111", "Cliente S.A.", "", "", "", "", "", "", true, "x", {}});
  auto later = request(1, "pendiente");
  later.customerId = 10;
  const Order unpaid = db->complete_order(later);
  EXPECT_EQ(unpaid.status, "unpaid");
  EXPECT_EQ(aeatOf(unpaid)["invoiceSent"], false);
  EXPECT_FALSE(aeatOf(unpaid).contains("invoiceNumber"));
  db->complete_order(request(2, "tarjeta"));  // another sale takes number 1 meanwhile

  SettleOrderRequest settle{1, unpaid.version, "pendiente", std::nullopt, kMarch15 + 1000};
  EXPECT_EQ(ruleCode([&] { db->settle_order(settle); }), "PAYMENT_REFUSED");
  settle.paymentMethod = "efectivo";
  settle.cashGiven = 8;
  EXPECT_EQ(ruleCode([&] { db->settle_order(settle); }), "PAYMENT_REFUSED");  // 8 < 8.15
  settle.version = std::nullopt;
  settle.cashGiven = 10;
  EXPECT_THROW(db->settle_order(settle), VersionRequiredError);
  settle.version = unpaid.version;
  const Order paid = db->settle_order(settle);
  EXPECT_EQ(paid.status, "paid");
  EXPECT_EQ(paid.paymentMethod, "efectivo");
  EXPECT_DOUBLE_EQ(paid.change, 1.85);
  const json aeat = aeatOf(paid);
  EXPECT_EQ(aeat["invoiceNumber"], "VLM2026-000002");
  EXPECT_EQ(aeat["invoiceType"], "F1");  // the customer chosen when it was left to pay later
  EXPECT_EQ(aeat["issuedAt"], "2026-03-15T12:00:01.000Z");
  EXPECT_EQ(count("fiscal_outbox"), 2);
  // Only an unpaid order is settled.
  settle.version = paid.version;
  EXPECT_THROW(db->settle_order(settle), ConflictError);
  openSale(3);
  EXPECT_THROW(db->settle_order({3, 1, "tarjeta", std::nullopt, kMarch15}), ConflictError);
}

// Two connections to one file (the desktop window and tpv-server), several
// threads each, charging at once: every number is issued exactly once, with
// no gap, and the outbox holds them in number order.
TEST(StoreConcurrency, TwoConnectionsChargingAtOnceNeverRepeatANumber) {
  testing::TempDir dir;
  const auto path = dir.path() / "tpv-velmor.db";
  auto a = Database::open(path);
  auto b = Database::open(path);
  FiscalSettings s;
  s.nif = "B12345678";
  s.nombreRazon = "Bar Velmor S.L.";
  a->set_fiscal_settings(s, 0);
  constexpr int kThreads = 4;
  constexpr int kEach = 12;
  for (int i = 1; i <= kThreads * kEach; ++i) {
    Order o = testing::openOrder(i, 1);
    (i % 2 ? a : b)->create_order(o);
  }
  std::vector<std::thread> threads;
  std::vector<std::string> errors(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Database& db = t % 2 ? *a : *b;
      try {
        for (int i = 0; i < kEach; ++i)
          db.complete_order({t * kEach + i + 1, 1, "tarjeta", std::nullopt, std::nullopt, kMarch15});
      } catch (const std::exception& e) {
        errors[t] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  std::set<std::string> numbers;
  for (const auto& o : a->get_orders()) {
    ASSERT_EQ(o.status, "paid") << o.id;
    numbers.insert(json::parse(*o.aeat)["invoiceNumber"].get<std::string>());
  }
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*numbers.begin(), "VLM2026-000001");
  EXPECT_EQ(*numbers.rbegin(), "VLM2026-000048");
  // Outbox order = number order: the sender sends them as AEAT chains them.
  std::string previous;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(rawConnection(*a), "SELECT request_json FROM fiscal_outbox ORDER BY id", -1, &st, nullptr);
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string number = json::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
        ["RegistroFactura"][0]["IDFactura"]["NumSerieFactura"];
    EXPECT_LT(previous, number);
    previous = number;
    ++rows;
  }
  sqlite3_finalize(st);
  EXPECT_EQ(rows, kThreads * kEach);
}

}  // namespace
}  // namespace tpv::store
