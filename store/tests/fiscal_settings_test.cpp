// The store's fiscal configuration: defaults, validation, versions, the
// installation id and the JSON the transports send.
#include <cmath>
#include <functional>

#include "fiscal_test_support.h"
#include "store/records_json.h"

namespace tpv::store {
namespace {

using nlohmann::json;
using testing::StoreTest;

TEST_F(StoreTest, FiscalSettingsStartWithDefaultsAndTakeTheInstallationFileOnce) {
  auto s = db->get_fiscal_settings();
  EXPECT_EQ(s.nif, "");
  EXPECT_EQ(s.serieFactura, "VLM");
  EXPECT_EQ(s.descripcionOperacion, "Venta de servicios de hostelería");
  EXPECT_EQ(s.taxRate, 21);
  EXPECT_EQ(s.environment, "test");
  EXPECT_EQ(s.requestTimeout, 30000);
  EXPECT_EQ(s.version, 0);
  db->ensure_fiscal_defaults(" b12345678 ", "Bar Velmor S.L.");
  s = db->get_fiscal_settings();
  EXPECT_EQ(s.nif, "B12345678");
  EXPECT_EQ(s.nombreRazon, "Bar Velmor S.L.");
  EXPECT_EQ(s.version, 1);
  db->ensure_fiscal_defaults("C87654321", "Otro");  // set already: left as it is
  EXPECT_EQ(db->get_fiscal_settings().nif, "B12345678");
  EXPECT_EQ(db->get_fiscal_settings().version, 1);
}

TEST_F(StoreTest, FiscalSettingsAreValidatedAndVersioned) {
  FiscalSettings good;
  good.nif = "b12345678";
  good.nombreRazon = "Bar Velmor S.L.";
  good.taxRate = 10;
  good.environment = "production";
  good.requestTimeout = 1000;
  good.bridgeUrl = "http://127.0.0.1:3001";
  good.servedEnvironment = "production";  // the caller's word on this is not taken
  auto stored = db->set_fiscal_settings(good, 0);
  EXPECT_EQ(stored.nif, "B12345678");
  EXPECT_EQ(stored.taxRate, 10);
  EXPECT_EQ(stored.servedEnvironment, "");
  EXPECT_EQ(stored.version, 1);

  const struct {
    const char* what;
    std::function<void(FiscalSettings&)> change;
  } invalid[] = {
      {"NIF of 8", [](FiscalSettings& s) { s.nif = "B1234567"; }},
      {"NIF with a symbol", [](FiscalSettings& s) { s.nif = "B1234567-"; }},
      {"name of 121", [](FiscalSettings& s) { s.nombreRazon = std::string(121, 'a'); }},
      {"empty series", [](FiscalSettings& s) { s.serieFactura = ""; }},
      {"series of 21", [](FiscalSettings& s) { s.serieFactura = std::string(21, 'A'); }},
      {"series with a space", [](FiscalSettings& s) { s.serieFactura = "VL M"; }},
      {"series with ñ", [](FiscalSettings& s) { s.serieFactura = "AÑO"; }},
      {"rate 3", [](FiscalSettings& s) { s.taxRate = 3; }},
      {"rate 16", [](FiscalSettings& s) { s.taxRate = 16; }},
      {"rate NaN", [](FiscalSettings& s) { s.taxRate = std::nan(""); }},
      {"environment", [](FiscalSettings& s) { s.environment = "prod"; }},
      {"timeout low", [](FiscalSettings& s) { s.requestTimeout = 999; }},
      {"timeout high", [](FiscalSettings& s) { s.requestTimeout = 120001; }},
      {"bridge address", [](FiscalSettings& s) { s.bridgeUrl = "ftp://x"; }},
      {"no description", [](FiscalSettings& s) { s.descripcionOperacion = " "; }},
  };
  for (const auto& c : invalid) {
    FiscalSettings s = good;
    c.change(s);
    EXPECT_EQ(testing::ruleCode([&] { db->set_fiscal_settings(s, 1); }), "FISCAL_SETTINGS_INVALID") << c.what;
  }
  EXPECT_EQ(db->get_fiscal_settings().version, 1);
  // Every accepted value of the edges.
  for (double rate : {0.0, 2.0, 4.0, 5.0, 7.5, 10.0, 21.0}) {
    FiscalSettings s = good;
    s.taxRate = rate;
    s.nif = "";
    s.nombreRazon = std::string(120, 'n');
    s.serieFactura = "A-1/b_2";
    s.requestTimeout = 120000;
    EXPECT_NO_THROW(db->set_fiscal_settings(s, db->get_fiscal_settings().version)) << rate;
  }

  // A stale version is refused with what is stored now.
  const auto now = db->get_fiscal_settings();
  try {
    db->set_fiscal_settings(good, 1);
    FAIL();
  } catch (const SettingsConflictError& e) {
    EXPECT_EQ(e.current.version, now.version);
    EXPECT_EQ(e.current.serieFactura, "A-1/b_2");
  }
  // Only the sender says what the bridge serves; a change bumps the version once.
  db->set_served_environment("simulation");
  db->set_served_environment("simulation");
  EXPECT_EQ(db->get_fiscal_settings().servedEnvironment, "simulation");
  EXPECT_EQ(db->get_fiscal_settings().version, now.version + 1);
  EXPECT_EQ(db->set_fiscal_settings(good, now.version + 1).servedEnvironment, "simulation");
}

// Each change the administrador makes is written to the audit trail with the
// store's write, named as the settings screen names it; a save that alters
// nothing writes nothing.
TEST_F(StoreTest, AFiscalSettingsChangeIsAuditedWithWhatChanged) {
  const AuditActor ramiro{1, "Ramiro", "B41872508"};
  FiscalSettings s;
  s.nif = "B12345678";
  s.nombreRazon = "Bar Velmor S.L.";
  s.environment = "production";
  auto stored = db->set_fiscal_settings(s, 0, ramiro);
  const struct {
    const char* what;
    std::function<void(FiscalSettings&)> change;
    const char* details;  // "" = no entry
  } cases[] = {
      {"nothing", [](FiscalSettings&) {}, ""},
      {"production to test", [](FiscalSettings& x) { x.environment = "test"; },
       "Ajustes fiscales cambiados: entorno producción → pruebas"},
      {"the rate and the series", [](FiscalSettings& x) { x.taxRate = 7.5; x.serieFactura = "BAR"; },
       "Ajustes fiscales cambiados: IVA 21 % → 7,5 %, serie VLM → BAR"},
      {"the bridge back to its default and the timeout",
       [](FiscalSettings& x) { x.bridgeUrl = ""; x.requestTimeout = 1500; },
       "Ajustes fiscales cambiados: puente http://127.0.0.1:3001 → (el predeterminado), tiempo de espera 30 s → 1500 ms"},
  };
  // The bridge starts set so that the last case can clear it.
  stored.bridgeUrl = "http://127.0.0.1:3001";
  stored = db->set_fiscal_settings(stored, stored.version, ramiro);
  AuditLogFilter filter;
  filter.operationType = "settings_change";
  for (const auto& c : cases) {
    const auto before = db->get_audit_logs(filter).size();
    FiscalSettings next = stored;
    c.change(next);
    stored = db->set_fiscal_settings(next, stored.version, ramiro);
    const auto entries = db->get_audit_logs(filter);
    if (std::string(c.details).empty()) {
      EXPECT_EQ(entries.size(), before) << c.what;
      continue;
    }
    ASSERT_EQ(entries.size(), before + 1) << c.what;
    EXPECT_EQ(entries[0].operationDetails, c.details) << c.what;
    EXPECT_EQ(entries[0].userName, "Ramiro") << c.what;
    EXPECT_EQ(entries[0].entityType, "settings") << c.what;
  }
  // A change refused for its version leaves no entry.
  const auto before = db->get_audit_logs(filter).size();
  FiscalSettings stale = stored;
  stale.environment = "production";
  EXPECT_THROW(db->set_fiscal_settings(stale, stored.version - 1, ramiro), SettingsConflictError);
  EXPECT_EQ(db->get_audit_logs(filter).size(), before);
}

TEST_F(StoreTest, InstallationIdIsRandomPerStoreAndLeftOutOfExports) {
  const auto id = db->installation_id();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  testing::TempDir other;
  EXPECT_NE(Database::open(other.path() / "otra.db")->installation_id(), id);
  EXPECT_EQ(toJson(db->export_data()).dump().find(id), std::string::npos);
  db->import_data({});
  db->clear_all_data();
  EXPECT_EQ(db->installation_id(), id);
}

TEST(FiscalJson, SettingsTravelAsTheTransportsSendThem) {
  FiscalSettings s;
  s.nif = "B12345678";
  s.nombreRazon = "Bar Velmor S.L.";
  s.taxRate = 7.5;
  s.servedEnvironment = "simulation";
  s.version = 4;
  EXPECT_EQ(toJson(s, "0a1b").dump(),
            R"({"businessData":{"nif":"B12345678","nombreRazon":"Bar Velmor S.L.","serieFactura":"VLM",)"
            R"("descripcionOperacion":"Venta de servicios de hostelería"},"taxRate":7.5,"environment":"test",)"
            R"("servedEnvironment":"simulation","bridgeUrl":"","requestTimeout":30000,"autoSendInvoices":true,)"
            R"("mode":"verifactu","installationId":"0a1b","version":4})");
  // What a PUT sends back: the same object, the fixed and the sender's keys ignored.
  auto back = decode<FiscalSettings>(json::parse(toJson(s, "0a1b").dump()));
  EXPECT_EQ(back.nif, "B12345678");
  EXPECT_EQ(back.taxRate, 7.5);
  EXPECT_EQ(back.servedEnvironment, "");
  EXPECT_EQ(back.version, 4);
  auto noVersion = json::parse(toJson(s, "x").dump());
  noVersion.erase("version");
  noVersion.erase("bridgeUrl");
  EXPECT_EQ(decode<FiscalSettings>(noVersion).version, 0);
  noVersion["businessData"].erase("nif");
  EXPECT_THROW(decode<FiscalSettings>(noVersion), DecodeError);
  EXPECT_THROW(decode<FiscalSettings>(json::parse(R"({"businessData":{},"taxRate":"21"})")), DecodeError);

  EXPECT_EQ(toJson(OutboxStatus{}).dump(), R"({"waiting":0,"oldestCreatedAt":null,"lastError":null,"lastAttemptAt":null})");
  EXPECT_EQ(toJson(OutboxStatus{2, 17, "sin red", 19}).dump(),
            R"({"waiting":2,"oldestCreatedAt":17,"lastError":"sin red","lastAttemptAt":19})");

  auto complete = decode<CompleteOrderRequest>(
      json::parse(R"({"orderId":5,"version":2,"paymentMethod":"efectivo","cashGiven":20,"customerId":null})"));
  EXPECT_EQ(complete.orderId, 5);
  EXPECT_EQ(complete.version, 2);
  EXPECT_EQ(complete.cashGiven, 20);
  EXPECT_FALSE(complete.customerId);
  EXPECT_FALSE(decode<CompleteOrderRequest>(json::parse(R"({"orderId":5,"paymentMethod":"tarjeta"})")).version);
  EXPECT_THROW(decode<CompleteOrderRequest>(json::parse(R"({"orderId":5,"version":1.5,"paymentMethod":"x"})")),
               DecodeError);
  auto settle = decode<SettleOrderRequest>(json::parse(R"({"orderId":5,"version":3,"paymentMethod":"tarjeta"})"));
  EXPECT_EQ(settle.version, 3);
  EXPECT_EQ(settle.paymentMethod, "tarjeta");
}

}  // namespace
}  // namespace tpv::store
