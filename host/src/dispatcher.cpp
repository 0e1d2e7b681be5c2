// The command table: every command's name, thread and handler. Handlers
// decode their arguments first (nothing reaches the store on a bad
// argument), then run one store operation under the DbState lock.
#include "host/dispatcher.h"

#include <array>
#include <exception>

#include "common/json_depth.h"
#include "host/db_state.h"
#include "file_commands.h"
#include "store/records_json.h"

namespace tpv::host {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using store::Database;

struct ArgsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Context {
  DbState& state;
  const HostPaths& paths;
  std::string_view command;
  const json& args;

  const json* find(const char* key) const {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
  }

  [[noreturn]] void badArg(const char* key, const std::string& why) const {
    throw ArgsError("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + why);
  }

  template <class Decode>
  auto required(const char* key, Decode decode) const {
    const json* v = find(key);
    if (!v) badArg(key, "missing required key `" + std::string(key) + "`");
    try {
      return decode(*v);
    } catch (const store::DecodeError& e) {
      badArg(key, e.what());
    }
  }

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

  template <class T>
  T record(const char* key) const {
    return required(key, [](const json& v) { return store::decode<T>(v); });
  }

  std::int64_t id() const { return required("id", [](const json& v) { return store::decodeInt64(v); }); }

  template <class Fn>
  auto withDb(Fn&& fn) const {
    return state.withDatabase(std::forward<Fn>(fn));
  }
};

// Handlers return the result as a JSON value.
using Handler = ojson (*)(const Context&);

struct Command {
  std::string_view name;
  CommandThread thread;
  Handler handler;
};

constexpr auto W = CommandThread::Worker;
constexpr auto M = CommandThread::Main;

// Store commands with a record argument and no result.
#define TPV_WRITE(name, Type, key, op)                                                \
  Command {                                                                           \
    name, W, [](const Context& c) -> ojson {                                    \
      auto rec = c.record<store::Type>(key);                                          \
      c.withDb([&](Database& db) { db.op(rec); });                                    \
      return nullptr;                                                                 \
    }                                                                                 \
  }
#define TPV_DELETE(name, op)                                                          \
  Command {                                                                           \
    name, W, [](const Context& c) -> ojson {                                    \
      auto id = c.id();                                                               \
      c.withDb([&](Database& db) { db.op(id); });                                     \
      return nullptr;                                                                 \
    }                                                                                 \
  }
#define TPV_LIST(name, op)                                                            \
  Command {                                                                           \
    name, W, [](const Context& c) -> ojson {                                    \
      return store::toJson(c.withDb([](Database& db) { return db.op(); }));           \
    }                                                                                 \
  }

const std::array kCommands{
    TPV_LIST("get_users", get_users),
    TPV_WRITE("create_user", User, "user", create_user),
    TPV_WRITE("update_user", User, "user", update_user),
    TPV_DELETE("delete_user", delete_user),
    TPV_LIST("get_products", get_products),
    TPV_WRITE("create_product", Product, "product", create_product),
    TPV_WRITE("update_product", Product, "product", update_product),
    TPV_DELETE("delete_product", delete_product),
    TPV_LIST("get_categories", get_categories),
    TPV_WRITE("create_category", Category, "category", create_category),
    TPV_WRITE("update_category", Category, "category", update_category),
    TPV_DELETE("delete_category", delete_category),
    TPV_LIST("get_tables", get_tables),
    TPV_WRITE("create_table", Table, "table", create_table),
    TPV_WRITE("update_table", Table, "table", update_table),
    TPV_DELETE("delete_table", delete_table),
    // With a `window`, only that part of the orders (the history is read by parts at a year's scale).
    Command{"get_orders", W,
            [](const Context& c) -> ojson {
              auto window = c.optional("window", [](const json& v) { return store::decode<store::OrderWindow>(v); });
              return store::toJson(
                  c.withDb([&](Database& db) { return window ? db.get_orders(*window) : db.get_orders(); }));
            }},
    TPV_WRITE("create_order", Order, "order", create_order),
    TPV_WRITE("update_order", Order, "order", update_order),
    TPV_DELETE("delete_order", delete_order),
    TPV_LIST("get_customers", get_customers),
    TPV_WRITE("create_customer", Customer, "customer", create_customer),
    TPV_WRITE("update_customer", Customer, "customer", update_customer),
    TPV_DELETE("delete_customer", delete_customer),
    Command{"next_invoice_number", W,
            [](const Context& c) -> ojson {
              auto req = c.record<store::InvoiceNumberRequest>("request");
              return store::toJson(c.withDb([&](Database& db) { return db.next_invoice_number(req); }));
            }},
    Command{"clear_all_data", W,
            [](const Context& c) -> ojson {
              c.withDb([](Database& db) { db.clear_all_data(); });
              return nullptr;
            }},
    Command{"export_data", W,
            [](const Context& c) -> ojson {
              return store::toJson(c.withDb([](Database& db) { return db.export_data(); }));
            }},
    TPV_WRITE("import_data", ImportData, "data", import_data),
    Command{"create_audit_log", W,
            [](const Context& c) -> ojson {
              auto req = c.record<store::AuditLogCreateRequest>("request");
              return c.withDb([&](Database& db) { return db.create_audit_log(req); });
            }},
    Command{"get_audit_logs", W,
            [](const Context& c) -> ojson {
              auto filter = c.optional("filter", [](const json& v) { return store::decode<store::AuditLogFilter>(v); });
              return store::toJson(c.withDb([&](Database& db) { return db.get_audit_logs(filter); }));
            }},
    Command{"export_audit_logs", W,
            [](const Context& c) -> ojson {
              auto options = c.record<store::AuditLogExportOptions>("options");
              return store::toJson(c.withDb([&](Database& db) { return db.export_audit_logs(options); }));
            }},
    Command{"cleanup_audit_logs", W,
            [](const Context& c) -> ojson {
              auto cutoff = c.required("cutoffDate", [](const json& v) { return store::decodeString(v); });
              return c.withDb([&](Database& db) { return db.cleanup_audit_logs(cutoff); });
            }},
    Command{"init_database", W,
            [](const Context& c) -> ojson {
              c.withDb([](Database&) {});
              return "Database already initialized";
            }},
    Command{"write_json_config", W,
            [](const Context& c) -> ojson {
              const json& config = c.required("config", [](const json& v) -> const json& { return v; });
              return writeJsonConfig(c.paths, config);
            }},
    Command{"get_screenshots_dir", M,
            [](const Context& c) -> ojson { return getScreenshotsDir(c.paths); }},
    Command{"save_screenshot_from_base64", M,
            [](const Context& c) -> ojson {
              return saveScreenshotFromBase64(c.paths, c.record<store::ScreenshotRequest>("request"));
            }},
    Command{"greet", M,
            [](const Context& c) -> ojson {
              auto name = c.required("name", [](const json& v) { return store::decodeString(v); });
              return "Hello, " + name + "! You've been greeted from TPV El Velmor!";
            }},
};

#undef TPV_WRITE
#undef TPV_DELETE
#undef TPV_LIST

const Command* findCommand(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

CommandResult failure(CommandStatus status, std::string text) {
  CommandResult r;
  r.status = status;
  r.error = std::move(text);
  return r;
}

}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<DbState> state, HostPaths paths)
    : state_(std::move(state)), paths_(std::move(paths)) {
  // Without a state the store commands answer "Database not initialized";
  // the file commands and greet still work.
  if (!state_) state_ = std::make_shared<DbState>();
}

std::optional<CommandThread> Dispatcher::threadFor(std::string_view command) {
  const Command* c = findCommand(command);
  if (!c) return std::nullopt;
  return c->thread;
}

CommandResult Dispatcher::dispatch(std::string_view command, const nlohmann::json& args) {
  const Command* cmd = findCommand(command);
  if (!cmd) return failure(CommandStatus::NotFound, "command " + std::string(command) + " not found");
  try {
    Context ctx{*state_, paths_, cmd->name, args};
    CommandResult r;
    r.value = cmd->handler(ctx);
    return r;
  } catch (const ArgsError& e) {
    return failure(CommandStatus::InvalidArgs, e.what());
  } catch (const store::NotFoundError& e) {
    return failure(CommandStatus::RecordNotFound, e.what());
  } catch (const store::ConflictError& e) {
    auto r = failure(CommandStatus::Conflict, e.what());
    r.current = store::toJson(e.current);
    return r;
  } catch (const CommandInputError& e) {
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

CommandResult Dispatcher::dispatchText(std::string_view command, std::string_view argsJson) {
  if (!findCommand(command)) return dispatch(command, nullptr);
  auto invalid = [&](const std::string& why) {
    return failure(CommandStatus::InvalidArgs, "invalid args for command `" + std::string(command) + "`: " + why);
  };
  if (argsJson.size() > kMaxArgsBytes) return invalid("arguments too large");
  if (common::jsonNestsDeeperThan(argsJson)) return invalid(common::kJsonTooDeepText);
  if (argsJson.find_first_not_of(" \t\r\n") == std::string_view::npos) return dispatch(command, json::object());
  json args = json::parse(argsJson, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return invalid("arguments are not valid JSON");
  if (!args.is_object()) return invalid("arguments must be a JSON object");
  return dispatch(command, args);
}

}  // namespace tpv::host
