// Opening the store and the simple record operations (users, products,
// categories, tables). Orders, the audit log and export/import have their
// own files.
#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/sqlite.h"
#include "internals.h"
#include "store/database.h"

namespace tpv::store {

using common::Statement;
using common::Transaction;

NotFoundError::NotFoundError(std::string kind_, std::int64_t id_)
    : StoreError("Registro no encontrado: " + kind_ + " " + std::to_string(id_)), kind(std::move(kind_)), id(id_) {}

ConflictError::ConflictError(const std::string& text, Order current_) : StoreError(text), current(std::move(current_)) {}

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

// Files created before orders carried their fiscal record and version get
// the columns added in place; existing orders start at version 1. Checked
// again inside the write transaction, since the desktop window and
// tpv-server may open an old file at the same moment.
void Database::upgradeSchemaLocked() {
  auto orderColumns = [&] {
    std::vector<std::string> names;
    Statement st(db_, "PRAGMA table_info(orders)");
    while (st.step()) names.push_back(st.text(1));
    return names;
  };
  auto missing = [](const std::vector<std::string>& names, const char* column) {
    return std::find(names.begin(), names.end(), column) == names.end();
  };
  auto names = orderColumns();
  if (!missing(names, "aeat_json") && !missing(names, "version")) return;
  Transaction tx(db_, true);
  names = orderColumns();
  if (missing(names, "aeat_json")) common::exec(db_, "ALTER TABLE orders ADD COLUMN aeat_json TEXT");
  if (missing(names, "version")) common::exec(db_, "ALTER TABLE orders ADD COLUMN version INTEGER NOT NULL DEFAULT 1");
  tx.commit();
}

Database::~Database() { sqlite3_close_v2(db_); }

// ---- users ----

namespace {

std::optional<std::string> pinnedToText(const std::optional<std::vector<std::int64_t>>& ids) {
  if (!ids) return std::nullopt;
  return nlohmann::json(*ids).dump();
}

// Text that is not a JSON list of 64-bit integers reads as "no pinned list".
std::optional<std::vector<std::int64_t>> pinnedFromText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return std::nullopt;
  std::vector<std::int64_t> ids;
  ids.reserve(parsed.size());
  for (const auto& v : parsed) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      ids.push_back(v.get<std::int64_t>());
    } else if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      ids.push_back(static_cast<std::int64_t>(v.get<std::uint64_t>()));
    } else {
      return std::nullopt;
    }
  }
  return ids;
}

void bindUser(Statement& st, const User& u) {
  st.bind(1, u.id);
  st.bind(2, u.name);
  st.bind(3, u.profilePicture);
  st.bind(4, u.pin);
  st.bind(5, pinnedToText(u.pinnedProductIds));
}

void bindProduct(Statement& st, const Product& p) {
  st.bind(1, p.id);
  st.bind(2, p.name);
  st.bind(3, p.price);
  st.bind(4, p.category);
  st.bind(5, p.brand);
  st.bind(6, p.iconType);
  st.bind(7, p.selectedIcon);
  st.bind(8, p.uploadedImage);
  st.bind(9, p.stock);
}

void bindCategory(Statement& st, const Category& c) {
  st.bind(1, c.id);
  st.bind(2, c.name);
  st.bind(3, c.description);
  st.bind(4, c.icon);
}

void bindTable(Statement& st, const Table& t) {
  st.bind(1, t.id);
  st.bind(2, t.name);
  st.bind(3, static_cast<std::int64_t>(t.available ? 1 : 0));
  st.bind(4, t.currentOrderId);
}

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

void bindCustomer(Statement& st, const Customer& c) {
  st.bind(1, c.id);
  st.bind(2, c.cifNif);
  st.bind(3, c.nombreFiscal);
  st.bind(4, c.nombreComercial);
  st.bind(5, c.direccion);
  st.bind(6, c.codigoPostal);
  st.bind(7, c.poblacion);
  st.bind(8, c.telefono);
  st.bind(9, c.email);
  st.bind(10, static_cast<std::int64_t>(c.activo ? 1 : 0));
  st.bind(11, c.createdAt);
  st.bind(12, c.updatedAt);
}

// Insert or update: the statement's ?1..?n are the record's columns, filled
// by that record's bind function.
template <class Record>
void runWithRecord(sqlite3* db, const char* sql, const Record& record, void (*bind)(Statement&, const Record&)) {
  Statement st(db, sql);
  bind(st, record);
  st.run();
}

}  // namespace

std::vector<User> Database::getUsersLocked() {
  Statement st(db_, "SELECT id, name, profile_picture, pin, pinned_product_ids FROM users");
  std::vector<User> out;
  while (st.step()) {
    User u;
    u.id = st.int64(0);
    u.name = st.text(1);
    u.profilePicture = st.optText(2);
    u.pin = st.text(3);
    // A non-text value here (written by another program) also reads as absent.
    if (st.columnType(4) == SQLITE_TEXT) {
      try {
        u.pinnedProductIds = pinnedFromText(st.text(4));
      } catch (const StoreError&) {
        u.pinnedProductIds = std::nullopt;  // not UTF-8: not a list either
      }
    }
    out.push_back(std::move(u));
  }
  return out;
}

void Database::createUserLocked(const User& user) {
  runWithRecord(db_,
                "INSERT OR REPLACE INTO users (id, name, profile_picture, pin, pinned_product_ids) "
                "VALUES (?1, ?2, ?3, ?4, ?5)",
                user, bindUser);
}

std::vector<User> Database::get_users() {
  std::lock_guard lock(mutex_);
  return getUsersLocked();
}

void Database::create_user(const User& user) {
  std::lock_guard lock(mutex_);
  createUserLocked(user);
}

void Database::update_user(const User& user) {
  std::lock_guard lock(mutex_);
  runWithRecord(db_,
                "UPDATE users SET name = ?2, profile_picture = ?3, pin = ?4, pinned_product_ids = ?5 WHERE id = ?1",
                user, bindUser);
  requireRow(db_, "usuario", user.id);
}

void Database::delete_user(std::int64_t id) {
  std::lock_guard lock(mutex_);
  deleteById(db_, "DELETE FROM users WHERE id = ?1", "usuario", id);
}

// ---- products ----

std::vector<Product> Database::getProductsLocked() {
  Statement st(db_,
               "SELECT id, name, price, category, brand, icon_type, selected_icon, uploaded_image, stock FROM products");
  std::vector<Product> out;
  while (st.step()) {
    Product p;
    p.id = st.int64(0);
    p.name = st.text(1);
    p.price = st.real(2);
    p.category = st.text(3);
    p.brand = st.optText(4);
    p.iconType = st.optText(5);
    p.selectedIcon = st.optText(6);
    p.uploadedImage = st.optText(7);
    p.stock = st.optInt32(8);
    out.push_back(std::move(p));
  }
  return out;
}

void Database::createProductLocked(const Product& product) {
  runWithRecord(db_,
                "INSERT OR REPLACE INTO products (id, name, price, category, brand, icon_type, selected_icon, "
                "uploaded_image, stock) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                product, bindProduct);
}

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
  runWithRecord(db_,
                "UPDATE products SET name = ?2, price = ?3, category = ?4, brand = ?5, icon_type = ?6, "
                "selected_icon = ?7, uploaded_image = ?8, stock = ?9 WHERE id = ?1",
                product, bindProduct);
  requireRow(db_, "producto", product.id);
}

void Database::delete_product(std::int64_t id) {
  std::lock_guard lock(mutex_);
  deleteById(db_, "DELETE FROM products WHERE id = ?1", "producto", id);
}

// ---- categories ----

std::vector<Category> Database::getCategoriesLocked() {
  Statement st(db_, "SELECT id, name, description, icon FROM categories");
  std::vector<Category> out;
  while (st.step()) {
    Category c;
    c.id = st.int64(0);
    c.name = st.text(1);
    c.description = st.optText(2);
    c.icon = st.optText(3);
    out.push_back(std::move(c));
  }
  return out;
}

void Database::createCategoryLocked(const Category& category) {
  runWithRecord(db_, "INSERT OR REPLACE INTO categories (id, name, description, icon) VALUES (?1, ?2, ?3, ?4)",
                category, bindCategory);
}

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
  runWithRecord(db_, "UPDATE categories SET name = ?2, description = ?3, icon = ?4 WHERE id = ?1", category,
                bindCategory);
  requireRow(db_, "categoría", category.id);
}

void Database::delete_category(std::int64_t id) {
  std::lock_guard lock(mutex_);
  deleteById(db_, "DELETE FROM categories WHERE id = ?1", "categoría", id);
}

// ---- tables ----

std::vector<Table> Database::getTablesLocked() {
  Statement st(db_, "SELECT id, name, available, current_order_id FROM tables");
  std::vector<Table> out;
  while (st.step()) {
    Table t;
    t.id = st.int64(0);
    t.name = st.text(1);
    t.available = st.boolean(2);
    t.currentOrderId = st.optInt64(3);
    out.push_back(std::move(t));
  }
  return out;
}

void Database::createTableLocked(const Table& table) {
  runWithRecord(db_, "INSERT OR REPLACE INTO tables (id, name, available, current_order_id) VALUES (?1, ?2, ?3, ?4)",
                table, bindTable);
}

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
  runWithRecord(db_, "UPDATE tables SET name = ?2, available = ?3, current_order_id = ?4 WHERE id = ?1", table,
                bindTable);
  requireRow(db_, "mesa", table.id);
}

void Database::delete_table(std::int64_t id) {
  std::lock_guard lock(mutex_);
  deleteById(db_, "DELETE FROM tables WHERE id = ?1", "mesa", id);
}

// ---- customers ----

std::vector<Customer> Database::getCustomersLocked() {
  Statement st(db_,
               "SELECT id, cif_nif, nombre_fiscal, nombre_comercial, direccion, codigo_postal, poblacion, telefono, "
               "email, activo, created_at, updated_at FROM customers");
  std::vector<Customer> out;
  while (st.step()) {
    Customer c;
    c.id = st.int64(0);
    c.cifNif = st.text(1);
    c.nombreFiscal = st.text(2);
    c.nombreComercial = st.text(3);
    c.direccion = st.text(4);
    c.codigoPostal = st.text(5);
    c.poblacion = st.text(6);
    c.telefono = st.text(7);
    c.email = st.text(8);
    c.activo = st.boolean(9);
    c.createdAt = st.text(10);
    c.updatedAt = st.optText(11);
    out.push_back(std::move(c));
  }
  return out;
}

void Database::createCustomerLocked(const Customer& customer) {
  runWithRecord(db_,
                "INSERT OR REPLACE INTO customers (id, cif_nif, nombre_fiscal, nombre_comercial, direccion, "
                "codigo_postal, poblacion, telefono, email, activo, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                customer, bindCustomer);
}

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
  runWithRecord(db_,
                "UPDATE customers SET cif_nif = ?2, nombre_fiscal = ?3, nombre_comercial = ?4, direccion = ?5, "
                "codigo_postal = ?6, poblacion = ?7, telefono = ?8, email = ?9, activo = ?10, created_at = ?11, "
                "updated_at = ?12 WHERE id = ?1",
                customer, bindCustomer);
  requireRow(db_, "cliente", customer.id);
}

void Database::delete_customer(std::int64_t id) {
  std::lock_guard lock(mutex_);
  deleteById(db_, "DELETE FROM customers WHERE id = ?1", "cliente", id);
}

// ---- invoice numbering ----

InvoiceNumber Database::next_invoice_number(const InvoiceNumberRequest& request) {
  std::lock_guard lock(mutex_);
  // BEGIN IMMEDIATE takes the file's write lock before the read, so another
  // process cannot read the same stored number in between.
  Transaction tx(db_, true);
  std::int64_t stored = 0;
  {
    Statement st(db_, "SELECT number FROM invoice_counters WHERE series = ?1 AND year = ?2");
    st.bind(1, request.series);
    st.bind(2, static_cast<std::int64_t>(request.year));
    if (st.step()) stored = st.int64(0);
  }
  if (stored == std::numeric_limits<std::int64_t>::max()) throw StoreError("Numeración de facturas agotada");
  const std::int64_t number = std::max(stored + 1, request.atLeast);
  {
    Statement st(db_,
                 "INSERT INTO invoice_counters (series, year, number) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT(series, year) DO UPDATE SET number = excluded.number");
    st.bind(1, request.series);
    st.bind(2, static_cast<std::int64_t>(request.year));
    st.bind(3, number);
    st.run();
  }
  tx.commit();
  return InvoiceNumber{request.series, request.year, number};
}

// ---- wipe ----

void Database::clear_all_data() {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  // The audit log is deliberately kept: it is the legal trail. So are the
  // invoice counters: a number once issued must never be issued again.
  common::exec(db_,
               "DELETE FROM order_items; DELETE FROM orders; DELETE FROM products; "
               "DELETE FROM categories; DELETE FROM tables; DELETE FROM users; DELETE FROM customers;");
  tx.commit();
}

}  // namespace tpv::store
