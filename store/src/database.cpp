// Opening the store and the simple record operations (users, products,
// categories, tables). Orders, the audit log and export/import have their
// own files.
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "statement.h"
#include "store/database.h"

namespace tpv::store {

using detail::Statement;
using detail::Transaction;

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
  detail::exec(db, kSchemaSql);
  return store;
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

void runById(sqlite3* db, const char* sql, std::int64_t id) {
  Statement st(db, sql);
  st.bind(1, id);
  st.run();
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
}

void Database::delete_user(std::int64_t id) {
  std::lock_guard lock(mutex_);
  runById(db_, "DELETE FROM users WHERE id = ?1", id);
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
}

void Database::delete_product(std::int64_t id) {
  std::lock_guard lock(mutex_);
  runById(db_, "DELETE FROM products WHERE id = ?1", id);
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
}

void Database::delete_category(std::int64_t id) {
  std::lock_guard lock(mutex_);
  runById(db_, "DELETE FROM categories WHERE id = ?1", id);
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
}

void Database::delete_table(std::int64_t id) {
  std::lock_guard lock(mutex_);
  runById(db_, "DELETE FROM tables WHERE id = ?1", id);
}

// ---- wipe ----

void Database::clear_all_data() {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  // The audit log is deliberately kept: it is the legal trail.
  detail::exec(db_,
               "DELETE FROM order_items; DELETE FROM orders; DELETE FROM products; "
               "DELETE FROM categories; DELETE FROM tables; DELETE FROM users;");
  tx.commit();
}

}  // namespace tpv::store
