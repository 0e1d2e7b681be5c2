// Sessions and roles through the Dispatcher, the one door of both the
// desktop window and tpv-server: the role table, encargado authorizations,
// the wrong-PIN lock on a clock the test moves, when sessions end, and that
// no answer ever carries a PIN.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/db_state.h"
#include "host/dispatcher.h"
#include "staff_test_support.h"
#include "test_support.h"

namespace tpv::host {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using store::testing::TempDir;

class StaffTest : public ::testing::Test {
 protected:
  // Ramiro (administrador, 1234), Celia (camarero, 5678) and Marta
  // (encargado, 4321, given by Ramiro), each signed in.
  StaffTest()
      : state(std::make_shared<DbState>(store::Database::open(dir.path() / "tpv-velmor.db"))),
        dispatcher(state, HostPaths{dir.path() / "app", dir.path() / "Descargas"}, testing::testStaff(clock)) {
    createDefaultUsers(*state, testing::testInstallation(), testing::kTestPinIterations);
    ensureFiscalDefaults(*state, testing::testInstallation());
    admin = testing::signIn(dispatcher, 1, "1234");
    ok(admin, "create_user", {{"user", {{"id", 3}, {"name", "Marta"}, {"role", "encargado"}}}});
    ok(admin, "set_user_pin", {{"userId", 3}, {"new", "4321"}});
    camarero = testing::signIn(dispatcher, 2, "5678");
    encargado = testing::signIn(dispatcher, 3, "4321");
  }

  CommandResult run(const CallerTokens& tokens, std::string_view command, const json& args = json::object()) {
    return dispatcher.dispatch(command, args, tokens);
  }

  json ok(const CallerTokens& tokens, std::string_view command, const json& args = json::object()) {
    auto r = run(tokens, command, args);
    EXPECT_TRUE(r.ok()) << command << ": " << r.code << " " << r.error;
    return r.valueJson();
  }

  json auditOf(const std::string& operation) {
    return ok(admin, "get_audit_logs", {{"filter", {{"operationType", operation}}}});
  }

  // What a refused command must leave as it was (the audit trail grows).
  std::string fingerprint() {
    std::string files;
    if (fs::exists(dir.path() / "app"))
      for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "app")) files += entry.path().string() + ";";
    return run(admin, "export_data").dumpValue() + files;
  }

  static json order(std::int64_t id) {
    return {{"id", id},         {"date", "2026-03-01"}, {"total", 3.0},     {"change", 0},
            {"totalPaid", 3.0}, {"itemCount", 1},       {"tableNumber", 1}, {"paymentMethod", "efectivo"},
            {"status", "inProgress"}, {"items", {{{"id", 1}, {"name", "Caña"}, {"price", 3.0}, {"quantity", 1}}}}};
  }

  TempDir dir;
  std::shared_ptr<testing::TestClock> clock = std::make_shared<testing::TestClock>();
  std::shared_ptr<DbState> state;
  Dispatcher dispatcher;
  CallerTokens admin, camarero, encargado;
};

TEST_F(StaffTest, EveryCommandNeedsItsRoleBeforeItsArgumentsReachTheStore) {
  constexpr auto Public = Role::Public;
  constexpr auto Camarero = Role::Camarero;
  constexpr auto Encargado = Role::Encargado;
  constexpr auto Administrador = Role::Administrador;
  const json product = {{"id", 1}, {"name", "Caña"}, {"price", 1.5}, {"category", "Bebidas"}};
  const json category = {{"id", 1}, {"name", "Bebidas"}};
  const json table = {{"id", 4}, {"name", "Mesa 4"}, {"available", true}};
  const json customer = {{"id", 7}, {"cifNif", "B1"}, {"nombreFiscal", "E"}, {"createdAt", "x"}};
  const json png = {{"filename", "captura"}, {"save_to_downloads", false},
                    {"image_data", "data:image/png;base64,iVBORw0KGgo="}};
  struct Case {
    const char* command;
    json args;
    Role needed;
    bool skipWhenAllowed = false;  // would end a session or wipe the store
  };
  // Arguments are real where a refusal must prove nothing was written.
  const Case cases[] = {
      {"get_staff", json::object(), Public},
      {"start_session", json::object(), Public},
      {"greet", {{"name", "Ana"}}, Public},
      {"init_database", json::object(), Public},
      {"get_products", json::object(), Camarero},
      {"get_categories", json::object(), Camarero},
      {"get_tables", json::object(), Camarero},
      {"get_orders", json::object(), Camarero},
      {"get_customers", json::object(), Camarero},
      {"create_order", json::object(), Camarero},
      {"update_order", json::object(), Camarero},
      {"delete_order", json::object(), Camarero},
      {"update_table", json::object(), Camarero},
      {"complete_order", json::object(), Camarero},
      {"settle_order", json::object(), Camarero},
      {"get_fiscal_settings", json::object(), Camarero},
      {"get_fiscal_outbox", json::object(), Camarero},
      {"get_setup_state", json::object(), Camarero},
      {"correct_invoice", {{"orderId", 5}}, Encargado},
      {"create_audit_log", json::object(), Camarero},
      {"get_session", json::object(), Camarero},
      {"end_session", json::object(), Camarero, true},
      {"authorize", json::object(), Camarero},
      {"seed_catalogue", json::object(), Camarero},
      {"get_screenshots_dir", json::object(), Camarero},
      {"create_product", {{"product", product}}, Encargado},
      {"update_product", {{"product", product}}, Encargado},
      {"delete_product", {{"id", 1}}, Encargado},
      {"create_category", {{"category", category}}, Encargado},
      {"update_category", {{"category", category}}, Encargado},
      {"delete_category", {{"id", 1}}, Encargado},
      {"create_customer", {{"customer", customer}}, Encargado},
      {"update_customer", {{"customer", customer}}, Encargado},
      {"delete_customer", {{"id", 7}}, Encargado},
      {"create_table", {{"table", table}}, Encargado},
      {"delete_table", {{"id", 4}}, Encargado},
      {"get_audit_logs", json::object(), Encargado},
      {"save_screenshot_from_base64", {{"request", png}}, Encargado},
      {"get_users", json::object(), Administrador},
      {"create_user", {{"user", {{"id", 9}, {"name", "Luis"}}}}, Administrador},
      {"update_user", {{"user", {{"id", 99}, {"name", "Nadie"}}}}, Administrador},
      {"update_user", {{"user", {{"id", 2}, {"name", "Celia R."}, {"profilePicture", "/rode.svg"}}}}, Administrador},
      {"delete_user", {{"id", 2}}, Administrador},
      {"set_user_pin", {{"userId", 1}, {"new", "0000"}}, Administrador},
      {"write_json_config", {{"config", {{"type", "epson"}}}}, Administrador},
      {"clear_all_data", json::object(), Administrador, true},
      {"export_data", json::object(), Administrador},
      {"set_fiscal_settings", json::object(), Administrador},
      {"set_setup_state", {{"step", "listo"}, {"completed", true}}, Administrador},
      {"import_data", {{"data", {{"products", {product}}, {"categories", json::array()}, {"orders", json::array()}}}},
       Administrador, true},
      {"export_audit_logs", {{"options", {{"format", "csv"}}}}, Administrador},
      {"cleanup_audit_logs", {{"cutoffDate", "9999-12-31"}}, Administrador, true},
  };
  const struct {
    const char* who;
    const CallerTokens* tokens;
    std::optional<Role> role;
  } callers[] = {{"sin sesión", nullptr, std::nullopt},
                 {"Celia", &camarero, Camarero},
                 {"Marta", &encargado, Encargado},
                 {"Ramiro", &admin, Administrador}};
  const CallerTokens none;
  for (const auto& caller : callers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(caller.who) + " " + c.command + " " + c.args.dump());
      const bool allowed = c.needed == Public || (caller.role && hasRole(*caller.role, c.needed));
      if (allowed && c.skipWhenAllowed) continue;
      const std::string before = fingerprint();
      auto r = run(caller.tokens ? *caller.tokens : none, c.command, c.args);
      if (allowed) {
        EXPECT_NE(r.status, CommandStatus::Unauthorized) << r.error;
        EXPECT_NE(r.status, CommandStatus::Forbidden) << r.error;
        continue;
      }
      if (!caller.tokens) {
        EXPECT_EQ(r.status, CommandStatus::Unauthorized);
        EXPECT_EQ(r.code, "SESSION_REQUIRED");
        EXPECT_EQ(r.error, "Inicie sesión para continuar");
      } else {
        EXPECT_EQ(r.status, CommandStatus::Forbidden);
        EXPECT_EQ(r.code, "ROLE_REQUIRED");
        EXPECT_EQ(r.details, json({{"role", roleName(c.needed)}}));
      }
      EXPECT_EQ(fingerprint(), before);
    }
  }
  // Each refusal of a signed-in caller is in the trail, naming who was refused.
  const json denied = auditOf("access_denied");
  ASSERT_FALSE(denied.empty());
  EXPECT_EQ(denied[0]["success"], false);
  EXPECT_EQ(denied[0]["errorCode"], "ROLE_REQUIRED");
  EXPECT_EQ(denied[0]["businessNif"], "B41872508");
  bool celiaRefusedClear = false;
  for (const auto& entry : denied)
    celiaRefusedClear = celiaRefusedClear || (entry["userName"] == "Celia" &&
                                              entry["operationDetails"].get<std::string>().find("clear_all_data") !=
                                                  std::string::npos);
  EXPECT_TRUE(celiaRefusedClear);
}

TEST_F(StaffTest, ACamareroChangesOwnPinnedProductsOnly) {
  const json own = {{"id", 2}, {"name", "Celia"}, {"profilePicture", "/rode.svg"}, {"pinnedProductIds", {7, 8}}};
  ok(camarero, "update_user", {{"user", own}});
  EXPECT_EQ(ok(camarero, "get_session")["user"]["pinnedProductIds"], json({7, 8}));

  for (const auto& [key, value] : {std::pair<const char*, json>{"name", "Celia Admin"},
                                   {"profilePicture", "/zizuz.svg"},
                                   {"role", "administrador"}}) {
    json changed = own;
    changed[key] = value;
    auto r = run(camarero, "update_user", {{"user", changed}});
    EXPECT_EQ(r.code, "ROLE_REQUIRED") << key;
    EXPECT_EQ(r.details["role"], "administrador");
  }
  EXPECT_EQ(ok(camarero, "get_session")["user"]["role"], "camarero");
}

TEST_F(StaffTest, AnEncargadosAuthorizationLiftsOneCommandOfThatSessionOnly) {
  const json product = {{"product", {{"id", 5}, {"name", "Vermú"}, {"price", 2.5}, {"category", "Bebidas"}}}};
  auto grant = ok(camarero, "authorize", {{"userId", 3}, {"pin", "4321"}});
  EXPECT_EQ(grant["user"], json({{"id", 3}, {"name", "Marta"}, {"role", "encargado"}}));
  const std::string token = grant["authorization"];
  EXPECT_EQ(grant["expiresAt"], std::chrono::duration_cast<std::chrono::milliseconds>(
                                    (clock->now() + 120s).time_since_epoch()).count());

  // Another tablet's session cannot use it.
  auto other = testing::signIn(dispatcher, 2, "5678");
  other.authorization = token;
  EXPECT_EQ(run(other, "create_product", product).code, "ROLE_REQUIRED");

  // An encargado's token does not reach an administrador's command, and is not spent by trying.
  CallerTokens lifted = camarero;
  lifted.authorization = token;
  EXPECT_EQ(run(lifted, "clear_all_data").code, "ROLE_REQUIRED");
  EXPECT_TRUE(run(lifted, "create_product", product).ok());
  // One use.
  auto again = run(lifted, "create_product", product);
  EXPECT_EQ(again.code, "ROLE_REQUIRED");
  EXPECT_EQ(ok(camarero, "get_products").size(), 1u);

  const json entries = auditOf("authorization");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["userName"], "Marta");
  EXPECT_EQ(entries[0]["operationDetails"], "Marta autoriza a Celia: create_product");

  // A token left unused for 120 s is void.
  lifted.authorization = ok(camarero, "authorize", {{"userId", 1}, {"pin", "1234"}})["authorization"];
  clock->advance(121s);
  EXPECT_EQ(run(lifted, "delete_product", {{"id", 5}}).code, "ROLE_REQUIRED");
  // The routes of tpv-server use the same check.
  lifted.authorization = ok(camarero, "authorize", {{"userId", 1}, {"pin", "1234"}})["authorization"];
  EXPECT_EQ(dispatcher.permit(camarero, Role::Encargado, "POST /api/printer/test-connection").code, "ROLE_REQUIRED");
  EXPECT_TRUE(dispatcher.permit(lifted, Role::Administrador, "DELETE /api/devices/d1").ok());
  EXPECT_EQ(auditOf("authorization")[0]["operationDetails"], "Ramiro autoriza a Celia: DELETE /api/devices/d1");
  EXPECT_EQ(dispatcher.permit({}, Role::Camarero, "GET /api/events").code, "SESSION_REQUIRED");
}

TEST_F(StaffTest, OnlyAnEncargadoOrHigherAuthorizesAndWrongPinsAreRefused) {
  auto r = run(camarero, "authorize", {{"userId", 2}, {"pin", "5678"}});
  EXPECT_EQ(r.status, CommandStatus::Forbidden);
  EXPECT_EQ(r.details, json({{"role", "encargado"}}));
  r = run(camarero, "authorize", {{"userId", 3}, {"pin", "0000"}});
  EXPECT_EQ(r.status, CommandStatus::Unauthorized);
  EXPECT_EQ(r.code, "PIN_INCORRECT");
  EXPECT_EQ(r.error, "PIN incorrecto");
}

TEST_F(StaffTest, FiveWrongPinsInFiveMinutesLockTheUserForFiveMinutes) {
  // Wrong PINs spread beyond five minutes do not add up.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run({}, "start_session", {{"userId", 2}, {"pin", "0000"}}).code, "PIN_INCORRECT");
  clock->advance(5min + 1s);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run({}, "start_session", {{"userId", 2}, {"pin", "0000"}}).code, "PIN_INCORRECT");
  EXPECT_TRUE(run({}, "start_session", {{"userId", 2}, {"pin", "5678"}}).ok());  // and a right one clears them

  for (int i = 0; i < 5; ++i) {
    auto r = run({}, "start_session", {{"userId", 2}, {"pin", "1111"}});
    EXPECT_EQ(r.status, CommandStatus::Unauthorized) << i;
    EXPECT_EQ(r.code, "PIN_INCORRECT");
    clock->advance(10s);
  }
  // The sixth, even right, is refused until the lock ends (five minutes
  // after the fifth, 10 s ago); authorize is locked as well.
  auto locked = run({}, "start_session", {{"userId", 2}, {"pin", "5678"}});
  EXPECT_EQ(locked.status, CommandStatus::TooManyAttempts);
  EXPECT_EQ(locked.code, "PIN_LOCKED");
  EXPECT_EQ(locked.details, json({{"retryAfter", 290}}));
  EXPECT_EQ(run(encargado, "authorize", {{"userId", 2}, {"pin", "5678"}}).code, "PIN_LOCKED");
  // Other users are not locked.
  EXPECT_TRUE(run({}, "start_session", {{"userId", 3}, {"pin", "4321"}}).ok());
  clock->advance(289s);
  EXPECT_EQ(run({}, "start_session", {{"userId", 2}, {"pin", "5678"}}).details["retryAfter"], 1);
  clock->advance(1s);
  EXPECT_TRUE(run({}, "start_session", {{"userId", 2}, {"pin", "5678"}}).ok());

  const json failures = auditOf("login");
  int wrong = 0;
  for (const auto& entry : failures)
    if (entry["success"] == false && entry["errorMessage"] == "PIN incorrecto" && entry["userName"] == "Celia") ++wrong;
  EXPECT_EQ(wrong, 13);
  const json locks = auditOf("login_lock");
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0]["userId"], 2);
  EXPECT_EQ(locks[0]["userName"], "Celia");
  EXPECT_EQ(run({}, "start_session", {{"userId", 42}, {"pin", "1234"}}).code, "PIN_INCORRECT");  // nobody
}

TEST_F(StaffTest, SessionsEndAtSignOutExpiryRoleChangeDeletionAndPinChange) {
  auto session = ok(camarero, "get_session");
  EXPECT_EQ(session["user"]["name"], "Celia");
  EXPECT_EQ(session["expiresAt"],
            std::chrono::duration_cast<std::chrono::milliseconds>((clock->now() + 12h).time_since_epoch()).count());

  ok(camarero, "end_session");
  EXPECT_EQ(run(camarero, "get_products").code, "SESSION_REQUIRED");

  auto first = testing::signIn(dispatcher, 2, "5678");
  auto second = testing::signIn(dispatcher, 2, "5678");
  // Her own PIN change keeps the session that made it and ends the other.
  EXPECT_EQ(run(first, "set_user_pin", {{"userId", 2}, {"current", "0000"}, {"new", "2468"}}).code, "PIN_INCORRECT");
  EXPECT_EQ(run(first, "set_user_pin", {{"userId", 2}, {"current", "5678"}, {"new", "12345"}}).code, "PIN_FORMAT");
  auto changed = ok(first, "set_user_pin", {{"userId", 2}, {"current", "5678"}, {"new", "2468"}});
  EXPECT_EQ(changed["mustChangePin"], false);
  EXPECT_TRUE(run(first, "get_products").ok());
  EXPECT_EQ(run(second, "get_products").code, "SESSION_REQUIRED");
  EXPECT_EQ(run({}, "start_session", {{"userId", 2}, {"pin", "5678"}}).code, "PIN_INCORRECT");

  // An administrador's reset ends all her sessions and asks for a new PIN.
  auto reset = ok(admin, "set_user_pin", {{"userId", 2}, {"new", "1357"}});
  EXPECT_EQ(reset["mustChangePin"], true);
  EXPECT_EQ(run(first, "get_products").code, "SESSION_REQUIRED");

  auto later = testing::signIn(dispatcher, 2, "1357");
  ok(admin, "update_user", {{"user", {{"id", 2}, {"name", "Celia"}, {"role", "encargado"}}}});
  EXPECT_EQ(run(later, "get_products").code, "SESSION_REQUIRED");

  auto last = testing::signIn(dispatcher, 2, "1357");
  ok(admin, "delete_user", {{"id", 2}});
  EXPECT_EQ(run(last, "get_products").code, "SESSION_REQUIRED");

  // Twelve hours at most.
  clock->advance(12h);
  EXPECT_EQ(run(admin, "get_products").code, "SESSION_REQUIRED");
}

TEST_F(StaffTest, LegacyDigitsSignInAndAreStoredHashed) {
  state->withDatabase([](store::Database& db) { db.set_user_pin(2, "9753", false); });
  EXPECT_EQ(run({}, "start_session", {{"userId", 2}, {"pin", "9754"}}).code, "PIN_INCORRECT");
  testing::signIn(dispatcher, 2, "9753");
  const auto stored = state->withDatabase([](store::Database& db) { return db.get_user(2)->pin; });
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$1000$", 0), 0u) << stored;
  testing::signIn(dispatcher, 2, "9753");
}

TEST_F(StaffTest, NoAnswerCarriesAPinOrItsHash) {
  std::string answers;
  for (const auto& [tokens, command, args] :
       {std::tuple<CallerTokens, const char*, json>{{}, "get_staff", json::object()},
        {{}, "start_session", {{"userId", 1}, {"pin", "1234"}}},
        {admin, "get_users", json::object()},
        {admin, "export_data", json::object()},
        {admin, "get_session", json::object()},
        {admin, "get_audit_logs", json::object()},
        {admin, "export_audit_logs", {{"options", {{"format", "csv"}}}}},
        {admin, "set_user_pin", {{"userId", 2}, {"new", "8642"}}},
        {camarero, "authorize", {{"userId", 3}, {"pin", "4321"}}}}) {
    auto r = run(tokens, command, args);
    answers += r.dumpValue() + r.error;
  }
  EXPECT_EQ(answers.find("pbkdf2"), std::string::npos) << answers;
  for (const char* pin : {"1234", "5678", "4321", "8642"}) EXPECT_EQ(answers.find(pin), std::string::npos) << pin;
  EXPECT_EQ(answers.find("\"pin\""), std::string::npos);
}

TEST_F(StaffTest, AuditEntriesNameTheSignedInUserWhateverThePageSays) {
  const json request = {{"userId", 1}, {"userName", "Ramiro"}, {"operationType", "order_complete"},
                        {"entityType", "order"}, {"businessNif", "B41872508"}, {"success", true}};
  ok(camarero, "create_audit_log", {{"request", request}});
  const json entries = auditOf("order_complete");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["userId"], 2);
  EXPECT_EQ(entries[0]["userName"], "Celia");
  // Not even a page that leaves them out.
  json bare = request;
  bare.erase("userId");
  bare.erase("userName");
  ok(camarero, "create_audit_log", {{"request", bare}});
  EXPECT_EQ(auditOf("order_complete").size(), 2u);
}

TEST_F(StaffTest, UserWritesRefusePinsAndKeepAnAdministrador) {
  for (const char* command : {"create_user", "update_user"}) {
    auto r = run(admin, command, {{"user", {{"id", 2}, {"name", "Celia"}, {"pin", "0000"}}}});
    EXPECT_EQ(r.status, CommandStatus::InvalidArgs) << command;
    EXPECT_EQ(r.code, "PIN_FIELD_REFUSED") << command;
  }
  EXPECT_TRUE(run({}, "start_session", {{"userId", 2}, {"pin", "5678"}}).ok());

  auto demote = run(admin, "update_user", {{"user", {{"id", 1}, {"name", "Ramiro"}, {"role", "encargado"}}}});
  EXPECT_EQ(demote.code, "LAST_ADMIN");
  EXPECT_EQ(demote.status, CommandStatus::InvalidArgs);
  EXPECT_EQ(run(admin, "delete_user", {{"id", 1}}).code, "LAST_ADMIN");
  EXPECT_TRUE(run(admin, "get_users").ok());  // still signed in, still administrador

  // A created user has no PIN until an administrador gives one.
  ok(admin, "create_user", {{"user", {{"id", 9}, {"name", "Luis"}}}});
  EXPECT_EQ(run({}, "start_session", {{"userId", 9}, {"pin", ""}}).code, "PIN_INCORRECT");
  EXPECT_EQ(run({}, "start_session", {{"userId", 9}, {"pin", "0000"}}).code, "PIN_INCORRECT");
  ok(admin, "set_user_pin", {{"userId", 9}, {"new", "0000"}});
  auto started = ok({}, "start_session", {{"userId", 9}, {"pin", "0000"}});
  EXPECT_EQ(started["user"]["role"], "camarero");
  EXPECT_EQ(started["user"]["mustChangePin"], true);
}

TEST_F(StaffTest, TheFirstStartCatalogueAndAWipeLikeAFirstStart) {
  const json seed = {{"categories", {{{"id", 1}, {"name", "Bebidas"}}}},
                     {"products", {{{"id", 1}, {"name", "Caña"}, {"price", 1.5}, {"category", "Bebidas"}}}}};
  EXPECT_TRUE(ok(camarero, "seed_catalogue", seed).is_null());
  auto again = run(camarero, "seed_catalogue", seed);
  EXPECT_EQ(again.status, CommandStatus::Conflict);
  EXPECT_EQ(again.code, "NOT_EMPTY");

  ok(admin, "create_order", {{"order", order(1)}});
  ok(admin, "clear_all_data");
  // Everybody signs in again, with the installation's PINs.
  EXPECT_EQ(run(admin, "get_products").code, "SESSION_REQUIRED");
  EXPECT_EQ(run(camarero, "get_products").code, "SESSION_REQUIRED");
  auto fresh = testing::signIn(dispatcher, 1, "1234");
  auto users = ok(fresh, "get_users");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0]["mustChangePin"], true);
  EXPECT_TRUE(ok(fresh, "get_orders").empty());
}

TEST_F(StaffTest, TicketAndDrawerOfAnOrderOnceWithoutAnEncargado) {
  ok(camarero, "create_order", {{"order", order(1)}});
  ok(camarero, "complete_order", {{"orderId", 1}, {"version", 1}, {"paymentMethod", "efectivo"}, {"cashGiven", 5}});
  StaffAccess& access = dispatcher;
  EXPECT_TRUE(access.claimOrderOnce(OrderOnceKind::TicketPrint, 1));
  EXPECT_FALSE(access.claimOrderOnce(OrderOnceKind::TicketPrint, 1));
  access.releaseOrderOnce(OrderOnceKind::TicketPrint, 1);
  EXPECT_TRUE(access.claimOrderOnce(OrderOnceKind::TicketPrint, 1));
  EXPECT_TRUE(access.claimOrderOnce(OrderOnceKind::DrawerOpening, 1));
  EXPECT_FALSE(access.claimOrderOnce(OrderOnceKind::DrawerOpening, 1));
  EXPECT_FALSE(access.claimOrderOnce(OrderOnceKind::TicketPrint, 2));
  // Who calls, for the routes of tpv-server.
  EXPECT_FALSE(access.authenticate(""));
  EXPECT_FALSE(access.authenticate("not-a-session"));
  const auto caller = access.authenticate(camarero.session);
  ASSERT_TRUE(caller);
  EXPECT_EQ(caller->userId, 2);
  EXPECT_EQ(caller->name, "Celia");
  EXPECT_EQ(caller->role, Role::Camarero);
}

}  // namespace
}  // namespace tpv::host
