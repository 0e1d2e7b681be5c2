// The store: one SQLite connection behind its own mutex, with every record,
// audit-log and export/import operation. Operations throw StoreError with
// SQLite's message (or a fixed text) on failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/database_error.h"
#include "store/records.h"

struct sqlite3;

namespace tpv::store {

struct ConnectionAccess;

// Every store failure; the SQLite wrapper's own error, so a failed statement
// and a refused record are caught alike.
using StoreError = common::DatabaseError;

// An update or delete named a record that does not exist. The text reads
// "Registro no encontrado: <kind> <id>" (kind in Spanish: usuario, producto,
// categoría, mesa, pedido, cliente).
struct NotFoundError : StoreError {
  NotFoundError(std::string kind, std::int64_t id);
  std::string kind;
  std::int64_t id;
};

// An order write refused because the stored order is not the one the caller
// knows: an update whose `version` differs from the stored one ("Conflicto
// de versión: ..."), or a create whose id is already taken ("Conflicto de
// id: ..."). `current` is the stored order, lines included.
struct ConflictError : StoreError {
  ConflictError(const std::string& text, Order current);
  Order current;
};

// A user write or delete that would leave no administrador.
struct LastAdminError : StoreError {
  LastAdminError();
};

// A write refused by a business rule (400). `code` names the rule for the
// client: ORDER_INVALID, PAYMENT_REFUSED, FISCAL_DATA_INCOMPLETE,
// CUSTOMER_INVALID, COMPLETION_REQUIRED, FISCAL_SETTINGS_INVALID. The text is
// Spanish, for the user.
struct OrderRuleError : StoreError {
  OrderRuleError(std::string code, const std::string& text);
  std::string code;
};

// An order update or completion without the version it was made on (428).
struct VersionRequiredError : StoreError {
  explicit VersionRequiredError(const std::string& text);
};

// A fiscal settings write made on a stale version (409); `current` is the
// stored configuration.
struct SettingsConflictError : StoreError {
  SettingsConflictError(const std::string& text, FiscalSettings current);
  FiscalSettings current;
};

// A session found by its token hash, with its user as stored now.
struct StaffSessionUser {
  StaffSession session;
  User user;
};

// How far the first-start setup went: the step reached, and whether it is done.
struct SetupState {
  std::string step;
  bool completed = false;
};

class Database {
 public:
  // Opens (creating if needed) the file read-write and applies the schema.
  // Throws StoreError with SQLite's text, e.g. "file is not a database".
  static std::shared_ptr<Database> open(const std::filesystem::path& path);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Users with their stored `pin` (the JSON form leaves it out).
  std::vector<User> get_users();
  std::optional<User> get_user(std::int64_t id);
  // Insert or update by id; neither touches the PIN nor mustChangePin. An
  // empty role keeps the stored one (camarero for a new user). A role change
  // ends the user's sessions. Throws LastAdminError when no administrador
  // would be left (also delete_user).
  void create_user(const User& user);
  void update_user(const User& user);
  void delete_user(std::int64_t id);  // its sessions end with it
  // The stored PIN text as given (already hashed by the caller).
  void set_user_pin(std::int64_t id, const std::string& pin, bool mustChangePin);

  // Staff sessions (staff_sessions.cpp). Only token hashes are stored.
  // Creating one also drops expired ones.
  void create_staff_session(const StaffSession& session);
  // The unexpired session of that hash with its user; nullopt otherwise.
  std::optional<StaffSessionUser> find_staff_session(const std::string& tokenHash, std::int64_t nowMs);
  void delete_staff_session(const std::string& tokenHash);
  // Ends the user's sessions, except the one with keepTokenHash.
  void delete_user_sessions(std::int64_t userId, const std::optional<std::string>& keepTokenHash);

  // True the first time for that order and kind (the mark is stored now);
  // false when done before, when the order does not exist, or (drawer) when
  // it is not a paid cash order.
  bool claim_order_once(OrderOnce kind, std::int64_t orderId, std::int64_t nowMs);
  // Takes a claim back (the ticket did not print, the drawer did not open).
  void release_order_once(OrderOnce kind, std::int64_t orderId);

  // Writes the categories and products only when the store has neither;
  // false (nothing written) otherwise.
  bool seed_catalogue(const CatalogueSeed& seed);

  std::vector<Product> get_products();
  void create_product(const Product& product);
  void update_product(const Product& product);
  void delete_product(std::int64_t id);

  std::vector<Category> get_categories();
  void create_category(const Category& category);
  void update_category(const Category& category);
  void delete_category(std::int64_t id);

  std::vector<Table> get_tables();
  void create_table(const Table& table);
  void update_table(const Table& table);
  void delete_table(std::int64_t id);

  std::vector<Order> get_orders();
  std::vector<Order> get_orders(const OrderWindow& window);
  void create_order(const Order& order);
  void update_order(const Order& order);
  void delete_order(std::int64_t id);

  std::vector<Customer> get_customers();
  void create_customer(const Customer& customer);
  void update_customer(const Customer& customer);
  void delete_customer(std::int64_t id);

  // ---- fiscal configuration (fiscal_settings.cpp) ----
  FiscalSettings get_fiscal_settings();
  // Validates and stores s (servedEnvironment is kept, not taken from s);
  // returns the stored settings. Throws OrderRuleError
  // (FISCAL_SETTINGS_INVALID) or SettingsConflictError (stale version).
  // A change that alters anything is written to the audit trail in the
  // actor's name, in the same transaction ("Ajustes fiscales cambiados: …").
  FiscalSettings set_fiscal_settings(const FiscalSettings& s, std::int64_t expectedVersion,
                                     const AuditActor& actor = {});
  // The sender's record of what the bridge serves.
  void set_served_environment(const std::string& environment);
  // The issuer's NIF and name of the installation file, written only while
  // the stored ones are both empty.
  void ensure_fiscal_defaults(const std::string& nif, const std::string& name);
  // Random, made once per store, never exported.
  std::string installation_id();

  // ---- charging (order_completion.cpp) ----
  // Charges an open order: checks, total from the lines, invoice number,
  // fiscal record and outbox entry in one write transaction. Returns the
  // stored order. Throws NotFoundError, VersionRequiredError, ConflictError,
  // OrderRuleError.
  Order complete_order(const CompleteOrderRequest& request);
  // Charges an order left "unpaid"; the same rules and registration.
  Order settle_order(const SettleOrderRequest& request);
  // A new registration of a rejected (or accepted with errors) invoice with
  // the same number and date, marked as a correction.
  Order request_invoice_correction(std::int64_t orderId, std::int64_t nowMs);

  // ---- fiscal outbox (fiscal_outbox.cpp), for the sender ----
  // The oldest entry not yet taken by the bridge.
  std::optional<OutboxEntry> next_outbox_entry();
  std::vector<OutboxEntry> queued_outbox_entries();
  void record_outbox_failure(std::int64_t id, const std::string& error, std::int64_t nextAttemptAt,
                             std::int64_t nowMs);
  // Moves the entry on and merges the outcome into its order's fiscal
  // record; returns the order.
  Order apply_fiscal_outcome(std::int64_t outboxId, const FiscalOutcome& outcome);
  OutboxStatus outbox_status();

  // ---- first-start setup (setup_state.cpp) ----
  // Where the setup assistant stands; a store that has orders already was set
  // up before this mark existed and counts as set up.
  SetupState get_setup_state();
  // Stores the step reached (a short lower-case name) and, once true, that
  // setup is done. Throws OrderRuleError (SETUP_STATE_INVALID) on a bad step.
  SetupState set_setup_state(const SetupState& state);

  void clear_all_data();

  std::int64_t create_audit_log(const AuditLogCreateRequest& request);
  std::vector<AuditLog> get_audit_logs(const std::optional<AuditLogFilter>& filter);
  AuditLogExportResult export_audit_logs(const AuditLogExportOptions& options);
  std::int64_t cleanup_audit_logs(const std::string& cutoffDate);

  ExportData export_data();
  void import_data(const ImportData& data);

 private:
  explicit Database(sqlite3* db) : db_(db) {}

  // Unlocked bodies, shared by the public operations and by import/export
  // which run several of them under one lock and one transaction.
  std::vector<User> getUsersLocked(std::optional<std::int64_t> onlyId = std::nullopt);
  std::optional<User> getUserLocked(std::int64_t id);
  void writeUserLocked(const User& user, bool mustExist);
  void requireAdministradorLocked();
  void deleteUserSessionsLocked(std::int64_t userId, const std::optional<std::string>& keepTokenHash);
  std::vector<Product> getProductsLocked();
  std::vector<Category> getCategoriesLocked();
  std::vector<Table> getTablesLocked();
  std::vector<Order> getOrdersLocked(const OrderWindow* window = nullptr);
  void createProductLocked(const Product& product);
  void createCategoryLocked(const Category& category);
  void createTableLocked(const Table& table);
  std::vector<Customer> getCustomersLocked();
  void createCustomerLocked(const Customer& customer);
  enum class OrderWrite { Create, Update, Import };
  void writeOrderLocked(const Order& order, OrderWrite mode);
  std::optional<Order> getOrderLocked(std::int64_t id);
  void upgradeSchemaLocked();
  // Fiscal parts (fiscal_settings.cpp, order_completion.cpp, fiscal_outbox.cpp).
  FiscalSettings getFiscalSettingsLocked();
  std::string installationIdLocked();
  // Invoice numbers are taken only here, inside a charge's transaction.
  std::int64_t takeInvoiceNumberLocked(const std::string& series, std::int32_t year);
  struct Charge;
  Order chargeLocked(Order order, const Charge& charge);
  void addOutboxEntryLocked(std::int64_t orderId, const std::string& requestJson, std::int64_t nowMs);
  void writeOrderAeatLocked(std::int64_t orderId, const std::string& aeatJson);
  std::vector<AuditLog> getAuditLogsLocked(const std::optional<AuditLogFilter>& filter);
  std::int64_t createAuditLogLocked(const AuditLogCreateRequest& request);

  sqlite3* db_;
  std::mutex mutex_;
  friend struct ConnectionAccess;  // the store's internals (src/internals.h)
};

}  // namespace tpv::store
