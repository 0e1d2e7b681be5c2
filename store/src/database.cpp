// Opening the store and the simple record operations (users, products,
// categories, tables). Orders, the audit log and export/import have their
// own files.
#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/sqlite.h"
#include "internals.h"
#include "record_tables.h"
#include "store/database.h"

namespace tpv::store {

using common::Statement;
using common::Transaction;

LastAdminError::LastAdminError()
    : StoreError("Debe quedar al menos un administrador: no se puede eliminar ni cambiar de rol al último") {}

NotFoundError::NotFoundError(std::string kind_, std::int64_t id_)
    : StoreError("Registro no encontrado: " + kind_ + " " + std::to_string(id_)), kind(std::move(kind_)), id(id_) {}

ConflictError::ConflictError(const std::string& text, Order current_) : StoreError(text), current(std::move(current_)) {}

OrderRuleError::OrderRuleError(std::string code_, const std::string& text) : StoreError(text), code(std::move(code_)) {}

VersionRequiredError::VersionRequiredError(const std::string& text) : StoreError(text) {}

SettingsConflictError::SettingsConflictError(const std::string& text, FiscalSettings current_)
    : StoreError(text), current(std::move(current_)) {}

std::shared_ptr<Database> Database::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  // No SQLite-level mutex: the Database serialises access itself.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw StoreError(msg);
  }
  // Another process (the desktop window and tpv-server share the file) may
  // hold the write lock for a moment; wait instead of dropping the write.
  sqlite3_busy_timeout(db, 5000);
  std::shared_ptr<Database> store(new Database(db));
  // SQLite reads the header lazily: a file that is not a database fails
  // here, at the first statement of the schema.
  std::lock_guard lock(store->mutex_);
  common::exec(db, kSchemaSql);
  store->upgradeSchemaLocked();
  return store;
}

// Files created before orders carried their fiscal record and version, or
// users their role, get the columns added in place; existing orders start at
// version 1 and existing users are administradores. Checked again inside the
// write transaction, since the desktop window and tpv-server may open an old
// file at the same moment.
void Database::upgradeSchemaLocked() {
  struct Column {
    const char* table;
    const char* name;
    const char* addSql;
  };
  static const Column kAdded[] = {
      {"orders", "aeat_json", "ALTER TABLE orders ADD COLUMN aeat_json TEXT"},
      {"orders", "version", "ALTER TABLE orders ADD COLUMN version INTEGER NOT NULL DEFAULT 1"},
      {"users", "role", "ALTER TABLE users ADD COLUMN role TEXT NOT NULL DEFAULT 'administrador'"},
      {"users", "must_change_pin", "ALTER TABLE users ADD COLUMN must_change_pin INTEGER NOT NULL DEFAULT 0"},
  };
  auto missingColumns = [&] {
    std::vector<const Column*> missing;
    for (const auto& column : kAdded) {
      Statement st(db_, std::string("PRAGMA table_info(") + column.table + ")");
      bool found = false;
      while (st.step()) found = found || st.text(1) == column.name;
      if (!found) missing.push_back(&column);
    }
    return missing;
  };
  // The fiscal configuration's row and the installation id (random, made
  // once: a copy restored elsewhere gets a store of its own, not this id).
  auto missingRows = [&] {
    Statement st(db_, "SELECT (SELECT COUNT(*) FROM fiscal_settings) + (SELECT COUNT(*) FROM store_identity)");
    st.step();
    return st.int64(0) < 2;
  };
  if (missingColumns().empty() && !missingRows()) return;
  Transaction tx(db_, true);
  for (const Column* column : missingColumns()) common::exec(db_, column->addSql);
  common::exec(db_,
               "INSERT OR IGNORE INTO fiscal_settings (id) VALUES (1); "
               "INSERT OR IGNORE INTO store_identity (id, installation_id) VALUES (1, lower(hex(randomblob(16))));");
  tx.commit();
}

Database::~Database() { sqlite3_close_v2(db_); }

// ---- users ----

namespace {

// The last statement matched no row: the record named does not exist.
void requireRow(sqlite3* db, const char* kind, std::int64_t id) {
  if (sqlite3_changes(db) == 0) throw NotFoundError(kind, id);
}

void deleteById(sqlite3* db, const char* sql, const char* kind, std::int64_t id) {
  Statement st(db, sql);
  st.bind(1, id);
  st.run();
  requireRow(db, kind, id);
}

// Insert or update: the statement's ?1..?n are the record's written
// columns, in its field table's order.
template <class Record>
void runWithRecord(sqlite3* db, const std::string& sql, const Record& record) {
  Statement st(db, sql);
  fields::bindRow(st, record);
  st.run();
}

// Every row of the record's table.
template <class Record>
std::vector<Record> readAll(sqlite3* db) {
  static const std::string sql = fields::selectSql<Record>();
  Statement st(db, sql);
  std::vector<Record> out;
  while (st.step()) out.push_back(fields::readRow<Record>(st));
  return out;
}

// INSERT OR REPLACE by id: creates and imports of the catalogue, tables and customers.
template <class Record>
void upsert(sqlite3* db, const Record& record) {
  static const std::string sql = fields::insertSql<Record>("INSERT OR REPLACE");
  runWithRecord(db, sql, record);
}

template <class Record>
void updateById(sqlite3* db, const Record& record, const char* kind) {
  static const std::string sql = fields::updateSql<Record>();
  runWithRecord(db, sql, record);
  requireRow(db, kind, record.id);
}

}  // namespace

std::vector<User> Database::getUsersLocked(std::optional<std::int64_t> onlyId) {
  if (!onlyId) return readAll<User>(db_);
  static const std::string sql = fields::selectSql<User>() + " WHERE id = ?1";
  Statement st(db_, sql);
  st.bind(1, *onlyId);
  std::vector<User> out;
  while (st.step()) out.push_back(fields::readRow<User>(st));
  return out;
}

std::optional<User> Database::getUserLocked(std::int64_t id) {
  auto found = getUsersLocked(id);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

void Database::requireAdministradorLocked() {
  Statement st(db_, "SELECT COUNT(*) FROM users WHERE role = ?1");
  st.bind(1, std::string(kRoleAdministrador));
  st.step();
  if (st.int64(0) == 0) throw LastAdminError();
}

void Database::deleteUserSessionsLocked(std::int64_t userId, const std::optional<std::string>& keepTokenHash) {
  Statement st(db_, "DELETE FROM staff_sessions WHERE user_id = ?1 AND token_hash IS NOT ?2");
  st.bind(1, userId);
  st.bind(2, keepTokenHash);
  st.run();
}

// Insert or update by id. The PIN is never written here: a new user has none
// until set_user_pin. A role change ends the user's sessions, and the last
// administrador cannot be demoted.
void Database::writeUserLocked(const User& user, bool mustExist) {
  const auto stored = getUserLocked(user.id);
  if (mustExist && !stored) throw NotFoundError("usuario", user.id);
  User next = user;
  if (next.role.empty()) next.role = stored ? stored->role : kRoleCamarero;
  if (stored) {
    static const std::string update = fields::updateSql<User>();
    runWithRecord(db_, update, next);
  } else {
    // No PIN yet, nothing to change at sign-in.
    static const std::string insert = "INSERT INTO users (" + fields::columnList<User>(fields::kWrite) +
                                      ", pin, must_change_pin) VALUES (" + fields::placeholders<User>() + ", '', 0)";
    runWithRecord(db_, insert, next);
  }
  if (stored && stored->role != next.role) {
    deleteUserSessionsLocked(next.id, std::nullopt);
    if (stored->role == kRoleAdministrador) requireAdministradorLocked();
  }
}

std::vector<User> Database::get_users() {
  std::lock_guard lock(mutex_);
  return getUsersLocked();
}

std::optional<User> Database::get_user(std::int64_t id) {
  std::lock_guard lock(mutex_);
  return getUserLocked(id);
}

void Database::create_user(const User& user) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  writeUserLocked(user, false);
  tx.commit();
}

void Database::update_user(const User& user) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  writeUserLocked(user, true);
  tx.commit();
}

void Database::delete_user(std::int64_t id) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  const auto stored = getUserLocked(id);
  deleteById(db_, "DELETE FROM users WHERE id = ?1", "usuario", id);
  deleteUserSessionsLocked(id, std::nullopt);
  if (stored->role == kRoleAdministrador) requireAdministradorLocked();
  tx.commit();
}

void Database::set_user_pin(std::int64_t id, const std::string& pin, bool mustChangePin) {
  std::lock_guard lock(mutex_);
  Statement st(db_, "UPDATE users SET pin = ?2, must_change_pin = ?3 WHERE id = ?1");
  st.bind(1, id);
  st.bind(2, pin);
  st.bind(3, static_cast<std::int64_t>(mustChangePin ? 1 : 0));
  st.run();
  requireRow(db_, "usuario", id);
}

// ---- products ----

std::vector<Product> Database::getProductsLocked() { return readAll<Product>(db_); }

void Database::createProductLocked(const Product& product) { upsert(db_, product); }

std::vector<Product> Database::get_products() {
  std::lock_guard lock(mutex_);
  return getProductsLocked();
}

void Database::create_product(const Product& product) {
  std::lock_guard lock(mutex_);
  createProductLocked(product);
}

void Database::update_product(const Product& product) {
  std::lock_guard lock(mutex_);
  updateById(db_, product, "producto");
}

void Database::delete_product(std::int64_t id) {
  std::lock_guard lock(mutex_);
  deleteById(db_, "DELETE FROM products WHERE id = ?1", "producto", id);
}

// ---- categories ----

std::vector<Category> Database::getCategoriesLocked() { return readAll<Category>(db_); }

void Database::createCategoryLocked(const Category& category) { upsert(db_, category); }

std::vector<Category> Database::get_categories() {
  std::lock_guard lock(mutex_);
  return getCategoriesLocked();
}

void Database::create_category(const Category& category) {
  std::lock_guard lock(mutex_);
  createCategoryLocked(category);
}

void Database::update_category(const Category& category) {
  std::lock_guard lock(mutex_);
  updateById(db_, category, "categoría");
}

void Database::delete_category(std::int64_t id) {
  std::lock_guard lock(mutex_);
  deleteById(db_, "DELETE FROM categories WHERE id = ?1", "categoría", id);
}

// ---- first-start catalogue ----

bool Database::seed_catalogue(const CatalogueSeed& seed) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  Statement count(db_, "SELECT (SELECT COUNT(*) FROM categories) + (SELECT COUNT(*) FROM products)");
  count.step();
  if (count.int64(0) != 0) return false;
  for (const auto& c : seed.categories) createCategoryLocked(c);
  for (const auto& p : seed.products) createProductLocked(p);
  tx.commit();
  return true;
}

// ---- tables ----

std::vector<Table> Database::getTablesLocked() { return readAll<Table>(db_); }

void Database::createTableLocked(const Table& table) { upsert(db_, table); }

std::vector<Table> Database::get_tables() {
  std::lock_guard lock(mutex_);
  return getTablesLocked();
}

void Database::create_table(const Table& table) {
  std::lock_guard lock(mutex_);
  createTableLocked(table);
}

void Database::update_table(const Table& table) {
  std::lock_guard lock(mutex_);
  updateById(db_, table, "mesa");
}

void Database::delete_table(std::int64_t id) {
  std::lock_guard lock(mutex_);
  deleteById(db_, "DELETE FROM tables WHERE id = ?1", "mesa", id);
}

// ---- customers ----

std::vector<Customer> Database::getCustomersLocked() { return readAll<Customer>(db_); }

void Database::createCustomerLocked(const Customer& customer) { upsert(db_, customer); }

std::vector<Customer> Database::get_customers() {
  std::lock_guard lock(mutex_);
  return getCustomersLocked();
}

void Database::create_customer(const Customer& customer) {
  std::lock_guard lock(mutex_);
  createCustomerLocked(customer);
}

void Database::update_customer(const Customer& customer) {
  std::lock_guard lock(mutex_);
  updateById(db_, customer, "cliente");
}

void Database::delete_customer(std::int64_t id) {
  std::lock_guard lock(mutex_);
  deleteById(db_, "DELETE FROM customers WHERE id = ?1", "cliente", id);
}

// ---- wipe ----

void Database::clear_all_data() {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  // The audit log is deliberately kept: it is the legal trail. So are the
  // invoice counters: a number once issued must never be issued again.
  // Without users no session stands; the order marks name orders now gone.
  common::exec(db_,
               "DELETE FROM order_items; DELETE FROM orders; DELETE FROM products; "
               "DELETE FROM categories; DELETE FROM tables; DELETE FROM users; DELETE FROM customers; "
               "DELETE FROM staff_sessions; DELETE FROM order_once_marks; DELETE FROM setup_state;");
  tx.commit();
}

}  // namespace tpv::store
