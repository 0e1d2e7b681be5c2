// The command table: every command's name, thread, the role it needs and
// its handler. The session and the role are checked first, then handlers
// decode their arguments (nothing reaches the store on a bad argument or a
// refused caller) and run one store operation under the DbState lock.
#include "host/dispatcher.h"

#include <array>
#include <cstdio>
#include <exception>

#include "common/json_depth.h"
#include "host/db_state.h"
#include "file_commands.h"
#include "printer_settings_audit.h"
#include "refusal.h"
#include "staff_auth.h"
#include "store/records_json.h"

namespace tpv::host {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using store::Database;

// Raised when the caller's arguments are malformed; guarded answers it as InvalidArgs. It derives
// from std::runtime_error, so its catch clause there has to stay above the one for std::exception,
// or a bad argument would be reported as an internal error.
struct ArgsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a handler may use during one call. Nearly everything is a reference or a view into objects
// owned by dispatch or by its caller, so a Context must not outlive the call it was built for.
struct Context {
  DbState& state;
  const HostPaths& paths;
  std::string_view command;
  const json& args;
  StaffAuth& staff;
  // The signed-in caller; null only for public commands called without a session.
  const Caller* caller;
  // Wakes the fiscal sender after an outbox entry was added (may be empty).
  const std::function<void()>& fiscalWake;

  // Gives a pointer into args, or nullptr when the key is absent. Arguments that are no object at
  // all count as having no keys, so a handler then reports a missing key instead of failing inside
  // the JSON library.
  const json* find(const char* key) const {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
  }

  // Being noreturn lets callers use it as the last word on a branch: required and optional have no
  // return after it, and set_fiscal_settings dereferences its pointer right after a call guarded
  // by the null check.
  [[noreturn]] void badArg(const char* key, const std::string& why) const {
    throw ArgsError("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + why);
  }

  // An explicit null is passed to decode like any other value, unlike in optional. The plain auto
  // return type means the result comes back by value even when decode returns a reference.
  template <class Decode>
  auto required(const char* key, Decode decode) const {
    const json* v = find(key);
    if (!v) badArg(key, "missing required key `" + std::string(key) + "`");
    try {
      // Only DecodeError is turned into an argument error naming the key; any other exception from
      // decode passes through unchanged to guarded.
      return decode(*v);
    } catch (const store::DecodeError& e) {
      badArg(key, e.what());
    }
  }

  // Absent and null both give nullopt, while a value of the wrong kind is still an error. The
  // return type is spelled out because the nullopt return and the decoded value could not be
  // deduced to one type.
  template <class Decode>
  auto optional(const char* key, Decode decode) const -> std::optional<decltype(decode(std::declval<const json&>()))> {
    const json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    try {
      return decode(*v);
    } catch (const store::DecodeError& e) {
      badArg(key, e.what());
    }
  }

  // The argument under the key decoded as one store record; argsAs is the counterpart for commands
  // whose fields sit directly in the argument object.
  template <class T>
  T record(const char* key) const {
    return required(key, [](const json& v) { return store::decode<T>(v); });
  }

  std::int64_t id() const { return required("id", [](const json& v) { return store::decodeInt64(v); }); }

  // Precondition: the command's table role is not Public. For Public commands dispatch leaves
  // caller null even if a session token was sent, so their handlers must not call this, nor
  // auditAction or actor, which go through it.
  const Caller& signedIn() const { return *caller; }

  // A user record as the client writes it: never with a PIN (set_user_pin
  // sets those), so a `pin` key is refused rather than silently dropped.
  store::User userRecord() const {
    // The PIN check looks only at an object; a missing `user` is left for record below to report,
    // so the missing-key message stays the same as for other records.
    const json* user = find("user");
    if (user && user->is_object() && user->contains("pin"))
      throw Refusal(CommandStatus::InvalidArgs, "PIN_FIELD_REFUSED",
                    "El PIN no se guarda con los datos del usuario: use el cambio de PIN");
    return record<store::User>("user");
  }

  template <class Fn>
  auto withDb(Fn&& fn) const {
    return state.withDatabase(std::forward<Fn>(fn));
  }

  // The whole argument object decoded as one record.
  template <class T>
  T argsAs() const {
    try {
      return store::decode<T>(args);
    } catch (const store::DecodeError& e) {
      throw ArgsError("invalid args for command `" + std::string(command) + "`: " + e.what());
    }
  }

  // An audit entry about an order (or the settings) in the caller's name.
  void auditAction(const char* operation, const char* entity, std::string details,
                   std::optional<std::int64_t> entityId) const {
    staff.audit({signedIn().userId, signedIn().name, operation, entity, true, std::move(details), std::nullopt,
                 std::nullopt, entityId});
  }

  // Who the store names in the audit entries it writes itself.
  store::AuditActor actor() const {
    return {signedIn().userId, signedIn().name, staff.settings().installation.businessNif};
  }

  // The test is needed because calling an empty std::function throws. The order is already stored
  // by then, and the exception would make guarded answer a completed charge as a failure.
  void wakeFiscalSender() const {
    if (fiscalWake) fiscalWake();
  }
};

// Handlers return the result as a JSON value; text handlers as JSON text
// (large lists, written without building the document first).
using Handler = ojson (*)(const Context&);
using TextHandler = std::string (*)(const Context&);
// For commands whose role depends on the arguments: the role this call needs.
using RoleRule = Role (*)(const Context&);

// One row of the table. Handlers are plain function pointers, so the lambdas in the rows cannot
// capture and get everything through the Context. A row needs either handler or textHandler:
// get_orders leaves handler null and sets the other.
struct Command {
  std::string_view name;
  // Only reported, through threadFor: dispatch runs the handler on whichever thread calls it, so
  // choosing the thread is up to the code that calls dispatch.
  CommandThread thread;
  // For a row with a roleRule this is only the entry condition, and permit checks the role the
  // rule returns instead. On a Public row the rule would not be consulted, since dispatch has no
  // caller to judge.
  Role role;  // needed at least; Public needs no session
  Handler handler;
  RoleRule roleRule = nullptr;
  TextHandler textHandler = nullptr;  // used instead of handler when set
};

constexpr auto W = CommandThread::Worker;
constexpr auto M = CommandThread::Main;
constexpr auto Public = Role::Public;
constexpr auto Camarero = Role::Camarero;
constexpr auto Encargado = Role::Encargado;
constexpr auto Administrador = Role::Administrador;

// ---- charging and the fiscal record ----

std::string euros(double amount) {
  // Two decimals with a decimal comma: 12.5 prints as "12.50" and becomes "12,50 €". The buffer
  // bounds the text to 47 characters, and if the C locale already prints a comma there is no dot
  // to replace.
  char text[48];
  std::snprintf(text, sizeof text, "%.2f", amount);
  std::string out = text;
  if (auto dot = out.find('.'); dot != std::string::npos) out[dot] = ',';
  return out + " €";
}

// The invoice number the store gave the order, "" when it has none (a sale
// left to pay later).
std::string invoiceNumberOf(const store::Order& order) {
  // The aeat field is optional JSON text. Parsing is told not to throw, so broken text yields a
  // discarded value, which is not an object and ends as "" like a missing field; a number that is
  // not a string gives "" too.
  if (!order.aeat) return "";
  const json aeat = json::parse(*order.aeat, nullptr, false);
  if (!aeat.is_object()) return "";
  const auto number = aeat.find("invoiceNumber");
  return number != aeat.end() && number->is_string() ? number->get<std::string>() : "";
}

// The charged order as stored, plus what the till needs at once for the
// ticket: {"invoice": {"number", "qrUrl", "state"}}, null without a number.
ojson chargedOrder(const store::Order& order) {
  ojson out = store::toJson(order);
  ojson invoice = nullptr;
  // A non-empty number proves that aeat is present, parses to an object and holds a string
  // `invoiceNumber`. The dereference and the const operator[] below depend on that, as operator[]
  // on a const object requires the key to exist.
  if (!invoiceNumberOf(order).empty()) {
    const json aeat = json::parse(*order.aeat, nullptr, false);
    invoice = ojson::object();
    invoice["number"] = aeat["invoiceNumber"];
    // The fallbacks apply only when the key is absent; a stored null is passed on as null. An
    // invoice without `invoiceStatus` is shown as "pending".
    invoice["qrUrl"] = aeat.value("qrUrl", json(""));
    invoice["state"] = aeat.value("invoiceStatus", json("pending"));
  }
  out["invoice"] = std::move(invoice);
  return out;
}

std::string chargeDetails(const char* what, const store::Order& order) {
  const std::string number = invoiceNumberOf(order);
  return "Pedido " + std::to_string(order.id) + " " + what + " (" + order.paymentMethod + "), total " +
         euros(order.total) + (number.empty() ? ", sin factura" : ", factura " + number);
}

// Shared by get_setup_state and set_setup_state, so reading the mark and moving it answer in the
// same shape.
ojson setupStateJson(const store::SetupState& state) {
  return ojson{{"step", state.step}, {"completed", state.completed}};
}

// Takes the Database rather than the Context because it runs inside a withDb call: the settings
// and the installation id are then read in the same locked section. Calling withDb from here would
// nest one inside another.
ojson fiscalSettingsJson(Database& db) { return store::toJson(db.get_fiscal_settings(), db.installation_id()); }

// Store commands with a record argument and no result.
#define TPV_WRITE(name, role, Type, key, op)                                            \
  Command {                                                                           \
    name, W, role, [](const Context& c) -> ojson {                              \
      auto rec = c.record<store::Type>(key);                                          \
      c.withDb([&](Database& db) { db.op(rec); });                                    \
      return nullptr;                                                                 \
    }                                                                                 \
  }
// Like TPV_WRITE, the argument is decoded before withDb is entered, so a bad `id` is answered
// without touching the store. The nullptr result becomes a JSON null.
#define TPV_DELETE(name, role, op)                                                      \
  Command {                                                                           \
    name, W, role, [](const Context& c) -> ojson {                              \
      auto id = c.id();                                                               \
      c.withDb([&](Database& db) { db.op(id); });                                     \
      return nullptr;                                                                 \
    }                                                                                 \
  }
// For reads without arguments: op names a Database method taking none. The conversion to JSON
// happens after withDb has returned, outside the store call.
#define TPV_LIST(name, role, op)                                                        \
  Command {                                                                           \
    name, W, role, [](const Context& c) -> ojson {                              \
      return store::toJson(c.withDb([](Database& db) { return db.op(); }));           \
    }                                                                                 \
  }

// A camarero may change their own pinned products; anything else about a
// user is an administrador's.
Role updateUserRole(const Context& c) {
  // Runs before the handler and decides which role this particular update needs. A user with the
  // camarero role who sends their own id, name and picture as stored, with an empty role, needs
  // only Camarero; with a different name the same call needs Administrador.
  const Caller& caller = c.signedIn();
  // An administrador needs no comparison, so the argument is not decoded and the store is not read
  // here; the handler decodes the record itself afterwards.
  if (hasRole(caller.role, Administrador)) return Administrador;
  const store::User user = c.userRecord();
  if (user.id != caller.userId) return Administrador;
  const auto stored = c.withDb([&](Database& db) { return db.get_user(user.id); });
  // Only the fields compared here are held back from a camarero. Any other field of User passes as
  // a change to their own record, so a new field that staff must not change themselves has to be
  // added to this test. A user no longer in the store falls to Administrador.
  const bool onlyPinned = stored && stored->name == user.name && stored->profilePicture == user.profilePicture &&
                          (user.role.empty() || user.role == stored->role);
  return onlyPinned ? Camarero : Administrador;
}

// Used by setUserPinRole as well as by the set_user_pin handler, so the id the role was judged on
// is the id whose PIN is changed.
std::int64_t userIdArg(const Context& c) {
  return c.required("userId", [](const json& v) { return store::decodeInt64(v); });
}

// The key varies by command: start_session and authorize read `pin`, set_user_pin reads `new`. A
// missing key or a value that fails to decode becomes an argument error naming it.
std::string pinArg(const Context& c, const char* key) {
  return c.required(key, [](const json& v) { return store::decodeString(v); });
}

// Anyone signed in changes their own PIN; another user's is an administrador's.
Role setUserPinRole(const Context& c) { return userIdArg(c) == c.signedIn().userId ? Camarero : Administrador; }

// The element count is deduced from the rows, so every entry must be written as a Command.
// findCommand takes the first row with a matching name: a second row with the same name would
// never be reached. Otherwise the order of rows has no effect.
const std::array kCommands{
    // ---- staff sessions ----
    Command{"get_staff", W, Public,
            [](const Context& c) -> ojson {
              // Callable without a session, so the list is built by hand with three fields instead
              // of store::toJson, which would put the whole user record in the answer. A user
              // without a picture gets null.
              ojson list = ojson::array();
              for (const auto& user : c.withDb([](Database& db) { return db.get_users(); }))
                list.push_back(ojson{{"id", user.id},
                                     {"name", user.name},
                                     {"profilePicture", user.profilePicture ? ojson(*user.profilePicture) : ojson()}});
              return list;
            }},
    Command{"start_session", W, Public,
            [](const Context& c) -> ojson {
              auto userId = userIdArg(c);
              auto pin = pinArg(c, "pin");
              auto started = c.staff.startSession(userId, pin);
              ojson out = ojson::object();
              out["session"] = started.token;
              out["user"] = store::toJson(started.user);
              out["expiresAt"] = started.expiresAt;
              return out;
            }},
    Command{"get_session", W, Camarero,
            [](const Context& c) -> ojson {
              const Caller& caller = c.signedIn();
              auto user = c.withDb([&](Database& db) { return db.get_user(caller.userId); });
              // A session can still be accepted while its user row is missing from the store. That
              // is answered with the same code as having no session, so a client handles both by
              // signing in again.
              if (!user) throw Refusal(CommandStatus::Unauthorized, "SESSION_REQUIRED", "Inicie sesión para continuar");
              ojson out = ojson::object();
              out["user"] = store::toJson(*user);
              out["expiresAt"] = caller.expiresAt;
              return out;
            }},
    Command{"end_session", W, Camarero,
            [](const Context& c) -> ojson {
              c.staff.endSession(c.signedIn());
              return nullptr;
            }},
    Command{"authorize", W, Camarero,
            [](const Context& c) -> ojson {
              auto userId = userIdArg(c);
              auto pin = pinArg(c, "pin");
              auto grant = c.staff.authorize(c.signedIn(), userId, pin);
              ojson out = ojson::object();
              out["authorization"] = grant.token;
              // Only the id, name and role of the user whose PIN was given go back here, whereas
              // start_session returns the full record of the person signing in.
              out["user"] = ojson{{"id", grant.user.id}, {"name", grant.user.name}, {"role", grant.user.role}};
              out["expiresAt"] = grant.expiresAt;
              return out;
            }},
    Command{"set_user_pin", W, Camarero,
            [](const Context& c) -> ojson {
              auto userId = userIdArg(c);
              // An absent or null `current` reaches setUserPin as nullopt; whether the old PIN is
              // needed for this caller and user is decided there, not here.
              auto current = c.optional("current", [](const json& v) { return store::decodeString(v); });
              auto pin = pinArg(c, "new");
              return store::toJson(c.staff.setUserPin(c.signedIn(), userId, current, pin));
            },
            setUserPinRole},
    Command{"seed_catalogue", W, Camarero,
            [](const Context& c) -> ojson {
              store::CatalogueSeed seed;
              try {
                // The argument object itself is the seed, so a decoding error names the command
                // but no key.
                seed = store::decode<store::CatalogueSeed>(c.args);
              } catch (const store::DecodeError& e) {
                throw ArgsError("invalid args for command `seed_catalogue`: " + std::string(e.what()));
              }
              // The store reports with false that it did not load the seed. Asking and loading are
              // one store call, so no other command can add a product between the two.
              if (!c.withDb([&](Database& db) { return db.seed_catalogue(seed); }))
                throw Refusal(CommandStatus::Conflict, "NOT_EMPTY",
                              "El catálogo ya tiene categorías o productos: no se carga el inicial");
              return nullptr;
            }},
    // ---- records ----
    TPV_LIST("get_users", Administrador, get_users),
    Command{"create_user", W, Administrador,
            [](const Context& c) -> ojson {
              // Written out instead of using TPV_WRITE because userRecord must refuse a `pin` key
              // before the record is decoded; the macro would go straight to record.
              auto user = c.userRecord();
              c.withDb([&](Database& db) { db.create_user(user); });
              return nullptr;
            }},
    Command{"update_user", W, Camarero,
            [](const Context& c) -> ojson {
              // The role rule has decoded this record once already for callers who are not
              // administrador, but only returns a role, so it is decoded again here.
              auto user = c.userRecord();
              c.withDb([&](Database& db) { db.update_user(user); });
              return nullptr;
            },
            updateUserRole},
    TPV_DELETE("delete_user", Administrador, delete_user),
    TPV_LIST("get_products", Camarero, get_products),
    TPV_WRITE("create_product", Encargado, Product, "product", create_product),
    TPV_WRITE("update_product", Encargado, Product, "product", update_product),
    TPV_DELETE("delete_product", Encargado, delete_product),
    TPV_LIST("get_categories", Camarero, get_categories),
    TPV_WRITE("create_category", Encargado, Category, "category", create_category),
    TPV_WRITE("update_category", Encargado, Category, "category", update_category),
    TPV_DELETE("delete_category", Encargado, delete_category),
    TPV_LIST("get_tables", Camarero, get_tables),
    TPV_WRITE("create_table", Encargado, Table, "table", create_table),
    TPV_WRITE("update_table", Camarero, Table, "table", update_table),
    TPV_DELETE("delete_table", Encargado, delete_table),
    // With a `window`, only that part of the orders (the history is read by parts at a year's scale).
    Command{"get_orders", W, Camarero, nullptr, nullptr,
            [](const Context& c) -> std::string {
              // No window, or a null one, reads all orders. The answer goes out as ready JSON text
              // in valueText rather than as a document in value.
              auto window = c.optional("window", [](const json& v) { return store::decode<store::OrderWindow>(v); });
              return store::toJsonText(
                  c.withDb([&](Database& db) { return window ? db.get_orders(*window) : db.get_orders(); }));
            }},
    TPV_WRITE("create_order", Camarero, Order, "order", create_order),
    TPV_WRITE("update_order", Camarero, Order, "order", update_order),
    TPV_DELETE("delete_order", Camarero, delete_order),
    TPV_LIST("get_customers", Camarero, get_customers),
    TPV_WRITE("create_customer", Encargado, Customer, "customer", create_customer),
    TPV_WRITE("update_customer", Encargado, Customer, "customer", update_customer),
    TPV_DELETE("delete_customer", Encargado, delete_customer),
    // Charging: the invoice number, the fiscal record and its outbox entry
    // are made by the store in the same transaction; the sender takes it on.
    Command{"complete_order", W, Camarero,
            [](const Context& c) -> ojson {
              auto request = c.argsAs<store::CompleteOrderRequest>();
              // The time and the actor are set after decoding, so whatever the client may have
              // sent for them is overwritten: the charge carries the host's clock and the
              // signed-in user. settle_order follows the same order.
              request.nowMs = c.staff.nowMs();
              request.actor = c.actor();
              const auto order = c.withDb([&](Database& db) { return db.complete_order(request); });
              // Reached only when the store call returned; if it throws, no order_complete entry
              // is written and the sender is not woken.
              c.auditAction("order_complete", "order", chargeDetails("cobrado", order), order.id);
              // A sale left to pay later has no invoice number yet, so there is nothing for the
              // sender to pick up. settle_order wakes it without this test.
              if (!invoiceNumberOf(order).empty()) c.wakeFiscalSender();
              return chargedOrder(order);
            }},
    Command{"settle_order", W, Camarero,
            [](const Context& c) -> ojson {
              auto request = c.argsAs<store::SettleOrderRequest>();
              request.nowMs = c.staff.nowMs();
              request.actor = c.actor();
              const auto order = c.withDb([&](Database& db) { return db.settle_order(request); });
              c.auditAction("payment_process", "order", chargeDetails("pagado", order), order.id);
              c.wakeFiscalSender();
              return chargedOrder(order);
            }},
    Command{"correct_invoice", W, Encargado,
            [](const Context& c) -> ojson {
              const auto orderId = c.required("orderId", [](const json& v) { return store::decodeInt64(v); });
              const auto order =
                  c.withDb([&](Database& db) { return db.request_invoice_correction(orderId, c.staff.nowMs()); });
              c.auditAction("invoice_correction", "order",
                            "Subsanación de la factura " + invoiceNumberOf(order) + " del pedido " +
                                std::to_string(order.id),
                            order.id);
              c.wakeFiscalSender();
              // The plain stored order, without the `invoice` summary that chargedOrder adds for
              // the two charging commands.
              return store::toJson(order);
            }},
    Command{"get_fiscal_settings", W, Camarero,
            [](const Context& c) -> ojson { return c.withDb([](Database& db) { return fiscalSettingsJson(db); }); }},
    Command{"set_fiscal_settings", W, Administrador,
            [](const Context& c) -> ojson {
              const json* body = c.find("settings");
              if (!body || !body->is_object()) c.badArg("settings", "missing required object `settings`");
              // Checked before the record is decoded so that a missing or null version gets its
              // own status and code instead of a general argument error. contains has to come
              // first, because operator[] on a const object needs the key to be there.
              if (!body->contains("version") || (*body)["version"].is_null())
                throw Refusal(CommandStatus::PreconditionRequired, "VERSION_REQUIRED",
                              "Falta la versión de los ajustes fiscales: vuelva a leerlos y repita el cambio");
              const auto settings = c.record<store::FiscalSettings>("settings");
              // The stored settings go back whole on a conflict, installation id
              // included (read under the same lock; nothing but store errors may
              // leave it).
              std::optional<std::pair<std::string, ojson>> conflict;
              // The explicit return type is required: one path returns nullptr and the other a
              // JSON document, which would not deduce to the same type.
              const auto stored = c.withDb([&](Database& db) -> ojson {
                try {
                  // The store writes the audit entry of the change with it.
                  db.set_fiscal_settings(settings, settings.version, c.actor());
                } catch (const store::SettingsConflictError& e) {
                  conflict.emplace(e.what(), store::toJson(e.current, db.installation_id()));
                  return nullptr;
                }
                return fiscalSettingsJson(db);
              });
              // The refusal is thrown only now, outside the store call. The stored settings travel
              // in the refusal's details under `current`, while the conflicts guarded catches
              // itself put them in the result's current field.
              if (conflict)
                throw Refusal(CommandStatus::Conflict, "CONFLICT", conflict->first, ojson{{"current", conflict->second}});
              return stored;
            }},
    // The first-start assistant's mark: any member of staff may read it (the
    // page decides whether to show the assistant); only an administrador moves it.
    Command{"get_setup_state", W, Camarero,
            [](const Context& c) -> ojson { return setupStateJson(c.withDb([](Database& db) { return db.get_setup_state(); })); }},
    Command{"set_setup_state", W, Administrador,
            [](const Context& c) -> ojson {
              store::SetupState wanted;
              wanted.step = c.required("step", [](const json& v) { return store::decodeString(v); });
              wanted.completed = c.required("completed", [](const json& v) {
                // Only a real JSON boolean is accepted: 1 or "true" raises DecodeError, which
                // required turns into an argument error for `completed`.
                if (!v.is_boolean()) throw store::DecodeError("expected a boolean");
                return v.get<bool>();
              });
              return setupStateJson(c.withDb([&](Database& db) { return db.set_setup_state(wanted); }));
            }},
    Command{"get_fiscal_outbox", W, Camarero,
            [](const Context& c) -> ojson {
              return store::toJson(c.withDb([](Database& db) { return db.outbox_status(); }));
            }},
    // The store is then as on a first start: the default users come back
    // (the caller's session ended with its user).
    Command{"clear_all_data", W, Administrador,
            [](const Context& c) -> ojson {
              c.withDb([](Database& db) { db.clear_all_data(); });
              createDefaultUsers(c.state, c.staff.settings().installation, c.staff.settings().pinIterations);
              ensureFiscalDefaults(c.state, c.staff.settings().installation);
              return nullptr;
            }},
    Command{"export_data", W, Administrador,
            [](const Context& c) -> ojson {
              return store::toJson(c.withDb([](Database& db) { return db.export_data(); }));
            }},
    TPV_WRITE("import_data", Administrador, ImportData, "data", import_data),
    // The entry names the signed-in user, whatever the page says.
    Command{"create_audit_log", W, Camarero,
            [](const Context& c) -> ojson {
              // A copy, since args is const and the two identity fields are about to be replaced.
              // They are set before decoding, so a userId or userName sent by the page never
              // reaches the store. A request that is no object is left as it is for the decoder to
              // judge.
              json request = c.required("request", [](const json& v) { return v; });
              if (request.is_object()) {
                request["userId"] = c.signedIn().userId;
                request["userName"] = c.signedIn().name;
              }
              store::AuditLogCreateRequest req;
              try {
                req = store::decode<store::AuditLogCreateRequest>(request);
              } catch (const store::DecodeError& e) {
                c.badArg("request", e.what());
              }
              return c.withDb([&](Database& db) { return db.create_audit_log(req); });
            }},
    Command{"get_audit_logs", W, Encargado,
            [](const Context& c) -> ojson {
              auto filter = c.optional("filter", [](const json& v) { return store::decode<store::AuditLogFilter>(v); });
              return store::toJson(c.withDb([&](Database& db) { return db.get_audit_logs(filter); }));
            }},
    Command{"export_audit_logs", W, Administrador,
            [](const Context& c) -> ojson {
              auto options = c.record<store::AuditLogExportOptions>("options");
              return store::toJson(c.withDb([&](Database& db) { return db.export_audit_logs(options); }));
            }},
    Command{"cleanup_audit_logs", W, Administrador,
            [](const Context& c) -> ojson {
              // Only decoded as a string here; the text is handed to the store without looking at
              // its date format.
              auto cutoff = c.required("cutoffDate", [](const json& v) { return store::decodeString(v); });
              return c.withDb([&](Database& db) { return db.cleanup_audit_logs(cutoff); });
            }},
    Command{"init_database", W, Public,
            [](const Context& c) -> ojson {
              // The empty operation is the check itself: withDatabase has to have a database to
              // run it on. With none, its exception becomes the answer and the line below is not
              // reached.
              c.withDb([](Database&) {});
              return "Database already initialized";
            }},
    Command{"write_json_config", W, Administrador,
            [](const Context& c) -> ojson {
              // The lambda returns a reference, but required returns by value, so this binds to a
              // copy whose lifetime is extended to the end of the handler.
              const json& config = c.required("config", [](const json& v) -> const json& { return v; });
              // Has to be read before writeJsonConfig, which replaces the stored file; afterwards
              // there would be no earlier state to compare with.
              const json before = storedPrinterSettings(c.paths.appDataDir);
              auto saved = writeJsonConfig(c.paths, config);
              const std::string change = describePrinterChange(before, config);
              // An empty description means there is no change to record. The entry comes after the
              // write, so a refused destination or a failed write leaves no settings_change entry.
              // Settings have no record id, hence nullopt.
              if (!change.empty()) c.auditAction("settings_change", "settings", change, std::nullopt);
              return saved;
            }},
    Command{"get_screenshots_dir", M, Camarero,
            [](const Context& c) -> ojson { return getScreenshotsDir(c.paths); }},
    Command{"save_screenshot_from_base64", M, Encargado,
            [](const Context& c) -> ojson {
              return saveScreenshotFromBase64(c.paths, c.record<store::ScreenshotRequest>("request"));
            }},
    Command{"greet", M, Public,
            [](const Context& c) -> ojson {
              auto name = c.required("name", [](const json& v) { return store::decodeString(v); });
              return "Hello, " + name + "! You've been greeted from TPV El Velmor!";
            }},
};

#undef TPV_WRITE
#undef TPV_DELETE
#undef TPV_LIST

// Exact, case-sensitive match. The pointer leads into the static table, so it stays valid for the
// whole run and callers may keep it.
const Command* findCommand(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

// The code used when a failure brings none of its own. An unknown command and a missing record
// share NOT_FOUND here; only their status tells them apart. The return after the switch covers a
// value outside the enumerators.
const char* defaultCode(CommandStatus status) {
  switch (status) {
    case CommandStatus::Ok: return "";
    case CommandStatus::NotFound: return "NOT_FOUND";
    case CommandStatus::InvalidArgs: return "BAD_REQUEST";
    case CommandStatus::Failed: return "INTERNAL";
    case CommandStatus::RecordNotFound: return "NOT_FOUND";
    case CommandStatus::Conflict: return "CONFLICT";
    case CommandStatus::Unauthorized: return "SESSION_REQUIRED";
    case CommandStatus::Forbidden: return "ROLE_REQUIRED";
    case CommandStatus::TooManyAttempts: return "PIN_LOCKED";
    case CommandStatus::PreconditionRequired: return "VERSION_REQUIRED";
  }
  return "INTERNAL";
}

CommandResult failure(CommandStatus status, std::string text, std::string code = {}) {
  CommandResult r;
  r.status = status;
  r.error = std::move(text);
  r.code = code.empty() ? defaultCode(status) : std::move(code);
  return r;
}

// Runs fn, turning every failure into the result the transports answer.
template <class Fn>
CommandResult guarded(Fn&& fn) {
  // The first matching clause wins, so a clause for a base class must come after those for its
  // derived classes. A new exception type needs its clause above std::exception, otherwise its
  // message is answered as an internal error.
  try {
    return fn();
  } catch (const Refusal& e) {
    auto r = failure(e.status, e.what(), e.code);
    r.details = e.details;
    return r;
  } catch (const ArgsError& e) {
    return failure(CommandStatus::InvalidArgs, e.what());
  } catch (const store::NotFoundError& e) {
    return failure(CommandStatus::RecordNotFound, e.what());
  } catch (const store::ConflictError& e) {
    auto r = failure(CommandStatus::Conflict, e.what());
    r.current = store::toJson(e.current);
    return r;
  } catch (const store::SettingsConflictError& e) {
    auto r = failure(CommandStatus::Conflict, e.what());
    // Here there is no Database at hand to ask for the installation id. set_fiscal_settings
    // therefore catches this error itself, inside its store call, where the id can be read too.
    r.current = store::toJson(e.current, "");
    return r;
  } catch (const store::OrderRuleError& e) {
    // The error's own code is passed on, so a client can tell the order rules apart although they
    // share the InvalidArgs status; an empty code falls back to BAD_REQUEST.
    return failure(CommandStatus::InvalidArgs, e.what(), e.code);
  } catch (const store::VersionRequiredError& e) {
    return failure(CommandStatus::PreconditionRequired, e.what());
  } catch (const store::LastAdminError& e) {
    return failure(CommandStatus::InvalidArgs, e.what(), "LAST_ADMIN");
  } catch (const CommandInputError& e) {
    // Input that a file command rejects, such as an invalid image format, is the caller's mistake
    // and gives InvalidArgs; a CommandError, such as a folder that cannot be created, gives
    // Failed.
    return failure(CommandStatus::InvalidArgs, e.what());
  } catch (const CommandError& e) {
    return failure(CommandStatus::Failed, e.what());
  } catch (const store::StoreError& e) {
    return failure(CommandStatus::Failed, e.what());
  } catch (const std::exception& e) {
    return failure(CommandStatus::Failed, std::string("internal error: ") + e.what());
  } catch (...) {
    return failure(CommandStatus::Failed, "internal error");
  }
}

// Every kind other than TicketPrint maps to DrawerOpening, so a new OrderOnceKind needs its own
// case here or it would share the claims of the drawer.
store::OrderOnce storedKind(OrderOnceKind kind) {
  return kind == OrderOnceKind::TicketPrint ? store::OrderOnce::TicketPrint : store::OrderOnce::DrawerOpening;
}

}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<DbState> state, HostPaths paths, StaffSettings staff)
    : state_(std::move(state)), paths_(std::move(paths)) {
  // Without a state the store commands answer "Database not initialized";
  // the file commands and greet still work.
  if (!state_) state_ = std::make_shared<DbState>();
  // Built after state_ has been given its fallback, so StaffAuth gets the same non-null state as
  // the handlers. Moving this above the test could hand it a null pointer.
  staff_ = std::make_unique<StaffAuth>(state_, std::move(staff));
}

// Defined here, where staff_auth.h is included, because destroying the unique_ptr needs the
// complete StaffAuth type.
Dispatcher::~Dispatcher() = default;

// The role from the table, nullopt for an unknown command. Where a row has a roleRule the real
// need may be higher: set_user_pin gives Camarero here, yet requires Administrador for another
// user's id. The answer is no substitute for the check in dispatch.
std::optional<Role> Dispatcher::roleFor(std::string_view command) {
  const Command* c = findCommand(command);
  if (!c) return std::nullopt;
  return c->role;
}

std::optional<Caller> Dispatcher::authenticate(std::string_view sessionToken) {
  try {
    return staff_->authenticate(sessionToken);
  } catch (const std::exception&) {
    return std::nullopt;  // a store that cannot answer lets nobody in
  }
}

// The check dispatch makes, for work that is not a command in the table: the session first, then
// the role. Public skips both. Refusals come back as a failed result rather than as an exception.
CommandResult Dispatcher::permit(const CallerTokens& tokens, Role needed, std::string_view what) {
  return guarded([&] {
    if (needed != Role::Public) staff_->permit(staff_->requireSession(tokens.session), tokens, needed, what);
    return CommandResult{};
  });
}

// Returns the store's answer as it is. Unlike dispatch and permit, this is not wrapped in guarded,
// so store errors reach the caller as exceptions; the same holds for releaseOrderOnce.
bool Dispatcher::claimOrderOnce(OrderOnceKind kind, std::int64_t orderId) {
  return state_->withDatabase(
      [&](Database& db) { return db.claim_order_once(storedKind(kind), orderId, staff_->nowMs()); });
}

// Goes through the same storedKind mapping as the claim, so the kind and order id passed to
// claimOrderOnce also name the claim to give back.
void Dispatcher::releaseOrderOnce(OrderOnceKind kind, std::int64_t orderId) {
  state_->withDatabase([&](Database& db) { db.release_order_once(storedKind(kind), orderId); });
}

std::optional<CommandThread> Dispatcher::threadFor(std::string_view command) {
  const Command* c = findCommand(command);
  if (!c) return std::nullopt;
  return c->thread;
}

CommandResult Dispatcher::dispatch(std::string_view command, const nlohmann::json& args, const CallerTokens& tokens) {
  const Command* cmd = findCommand(command);
  if (!cmd) return failure(CommandStatus::NotFound, "command " + std::string(command) + " not found");
  return guarded([&] {
    // Who asks comes first: a refused caller learns nothing from the arguments.
    std::optional<Caller> caller;
    // Throws when there is no valid session, which ends the call before a role rule or handler has
    // seen the arguments.
    if (cmd->role != Role::Public) caller = staff_->requireSession(tokens.session);
    // The Context points into the local caller, which therefore has to be declared outside it and
    // stay unchanged until the handler returns. The name comes from the table, not from the
    // request.
    Context ctx{*state_, paths_, cmd->name, args, *staff_, caller ? &*caller : nullptr, fiscalWake_};
    // A role rule can run only now, since it uses signedIn. It may decode arguments and read the
    // store, so it can also end the call with an argument error before the role is checked.
    if (caller) staff_->permit(*caller, tokens, cmd->roleRule ? cmd->roleRule(ctx) : cmd->role, cmd->name);
    CommandResult r;
    // Exactly one of valueText and value is filled, depending on the kind of handler the row has.
    if (cmd->textHandler) r.valueText = cmd->textHandler(ctx);
    else r.value = cmd->handler(ctx);
    return r;
  });
}

CommandResult Dispatcher::dispatchText(std::string_view command, std::string_view argsJson, const CallerTokens& tokens) {
  // An unknown command is answered as not found before its arguments are looked at, so unreadable
  // arguments do not hide the real cause.
  if (!findCommand(command)) return dispatch(command, nullptr, tokens);
  auto invalid = [&](const std::string& why) {
    return failure(CommandStatus::InvalidArgs, "invalid args for command `" + std::string(command) + "`: " + why);
  };
  // Size and nesting are tested on the raw text, before the parser builds a document from it, so
  // an oversized or very deep input costs no more than a scan.
  if (argsJson.size() > kMaxArgsBytes) return invalid("arguments too large");
  if (common::jsonNestsDeeperThan(argsJson)) return invalid(common::kJsonTooDeepText);
  // Empty or blank text means no arguments and becomes an empty object; the parser would reject it
  // as invalid JSON.
  if (argsJson.find_first_not_of(" \t\r\n") == std::string_view::npos) return dispatch(command, json::object(), tokens);
  json args = json::parse(argsJson, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return invalid("arguments are not valid JSON");
  // Valid JSON such as `null` or `[1]` is refused here, so commands arriving as text have an
  // object in args; direct callers of dispatch may pass something else, which find allows for.
  if (!args.is_object()) return invalid("arguments must be a JSON object");
  return dispatch(command, args, tokens);
}

}  // namespace tpv::host
