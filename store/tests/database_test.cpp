// Opening, schema, and the simple record operations.
#include <fstream>
#include <functional>

#include "test_support.h"

namespace tpv::store {
namespace {

using testing::StoreTest;
using testing::TempDir;

TEST_F(StoreTest, SchemaCreatesTablesIndexesAndEnablesForeignKeys) {
  // fiscal_settings and store_identity are not in this list because opening the store writes their
  // single row, so their count would not be 0.
  for (const char* table : {"products", "categories", "orders", "order_items", "tables", "users", "audit_logs",
                            "customers", "invoice_counters", "staff_sessions", "order_once_marks", "fiscal_outbox"})
    EXPECT_EQ(count(table), 0) << table;
  sqlite3_stmt* st = nullptr;
  // The idx_ prefix leaves out the indexes SQLite builds itself for primary keys such as
  // (order_id, kind), whose names start with sqlite_autoindex. An index added to the schema must
  // raise the number expected below.
  sqlite3_prepare_v2(rawConnection(*db), "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'", -1,
                     &st, nullptr);
  sqlite3_step(st);
  // 11 audit indexes + order_items(order_id) + staff_sessions(user_id) + fiscal_outbox(state, id)
  EXPECT_EQ(sqlite3_column_int(st, 0), 14);
  sqlite3_finalize(st);
  // SQLite keeps this setting per connection, so it has to be asked on the store's own handle.
  // Without it the ON DELETE CASCADE of order_items would do nothing.
  sqlite3_prepare_v2(rawConnection(*db), "PRAGMA foreign_keys", -1, &st, nullptr);
  sqlite3_step(st);
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  sqlite3_finalize(st);
}

TEST(StoreOpen, ReopeningKeepsRecordsAndNonDatabaseFileFails) {
  TempDir dir;
  auto path = dir.path() / "tpv-velmor.db";
  {
    // The inner scope closes the first handle, so the second open reads what really reached the
    // file.
    auto db = Database::open(path);
    db->create_category({1, "Bebidas", std::nullopt, std::nullopt});
  }
  EXPECT_EQ(Database::open(path)->get_categories().size(), 1u);

  auto junk = dir.path() / "junk.db";
  // The temporary stream is destroyed at the end of this statement, which flushes the bytes before
  // the store opens the file.
  std::ofstream(junk) << std::string(4096, 'x');
  try {
    Database::open(junk);
    FAIL() << "a non-database file must not open";
  } catch (const StoreError& e) {
    // This is SQLite's own message, passed on unchanged.
    EXPECT_STREQ(e.what(), "file is not a database");
  }
}

TEST_F(StoreTest, UserPinnedProductsRoundTrip) {
  db->create_user({1, "Ana", std::nullopt, "hash1", std::nullopt});
  db->create_user({2, "Luis", "pic", "hash2", std::vector<std::int64_t>{}});
  db->create_user({3, "Eva", std::nullopt, "hash3", std::vector<std::int64_t>{4, 9}});
  // Written by hand because create_user could not store such values. They are text that is no
  // JSON, an array with a non-integer, an object, and the bare number 12, which the TEXT column
  // keeps as '12': valid JSON, but no array.
  sql("INSERT INTO users (id, name, pin, pinned_product_ids) VALUES (4, 'X', 'h', 'not json'), "
      "(5, 'Y', 'h', '[1,\"a\"]'), (6, 'Z', 'h', '{\"a\":1}'), (7, 'W', 'h', 12)");
  auto users = db->get_users();
  ASSERT_EQ(users.size(), 7u);
  // No list and an empty list are different answers: NULL in the column reads as absent, [] as a
  // present list with no ids.
  EXPECT_FALSE(users[0].pinnedProductIds);
  ASSERT_TRUE(users[1].pinnedProductIds);
  EXPECT_TRUE(users[1].pinnedProductIds->empty());
  EXPECT_EQ(*users[2].pinnedProductIds, (std::vector<std::int64_t>{4, 9}));
  // One bad element discards the whole list: [1,"a"] reads as absent, not as [1]. Reading the
  // users does not fail either, so one damaged row cannot hide the others.
  for (int i = 3; i < 7; ++i) EXPECT_FALSE(users[i].pinnedProductIds) << users[i].name;

  // Reads the raw column, since the records alone would not show that absent is stored as NULL and
  // empty as the text [].
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(rawConnection(*db), "SELECT pinned_product_ids FROM users WHERE id IN (1,2,3) ORDER BY id", -1, &st,
                     nullptr);
  sqlite3_step(st);
  EXPECT_EQ(sqlite3_column_type(st, 0), SQLITE_NULL);
  sqlite3_step(st);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "[]");
  sqlite3_step(st);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "[4,9]");
  sqlite3_finalize(st);
}

TEST_F(StoreTest, CreateReplacesWholeRecordUpdateAndDeleteChangeIt) {
  db->create_user({1, "Ana", "pic", "digits from the record", std::vector<std::int64_t>{1}});
  auto users = db->get_users();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].pin, "");  // a written record never sets the PIN
  // A record created without a role gets camarero, although the column default is administrador;
  // that default serves rows inserted without the column.
  EXPECT_EQ(users[0].role, "camarero");
  EXPECT_FALSE(users[0].mustChangePin);

  // The PIN and its must-change flag are set through this call, apart from the user record.
  db->set_user_pin(1, "pbkdf2-sha256$1$c2Fs$aGFzaA==", true);
  // Creating over an existing id clears the picture and the pinned products, which this record
  // lacks, but must carry over the stored PIN and flag. A plain replacement of the row would lose
  // both and lock the user out of the old PIN.
  db->create_user({1, "Ana B", std::nullopt, "other", std::nullopt, "encargado"});
  users = db->get_users();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].name, "Ana B");
  EXPECT_FALSE(users[0].profilePicture);
  EXPECT_FALSE(users[0].pinnedProductIds);
  EXPECT_EQ(users[0].role, "encargado");
  EXPECT_EQ(users[0].pin, "pbkdf2-sha256$1$c2Fs$aGFzaA==");
  EXPECT_TRUE(users[0].mustChangePin);

  db->update_user({1, "Ana C", std::nullopt, "h3", std::nullopt});  // no role: the stored one stays
  EXPECT_EQ(db->get_user(1)->name, "Ana C");
  EXPECT_EQ(db->get_user(1)->role, "encargado");
  EXPECT_EQ(db->get_user(1)->pin, "pbkdf2-sha256$1$c2Fs$aGFzaA==");
  db->delete_user(1);
  EXPECT_TRUE(db->get_users().empty());
  EXPECT_FALSE(db->get_user(1));
  EXPECT_THROW(db->set_user_pin(1, "x", false), NotFoundError);
}

// Every kind: an update or delete that names a missing id is refused with
// NotFoundError and its Spanish text, and nothing is written.
TEST_F(StoreTest, UpdateAndDeleteOfMissingRecordsAnswerNotFound) {
  // One record of each kind under id 1, so that a stray write or delete shows up in the counts
  // after the loop.
  db->create_user({1, "Ana", std::nullopt, "h", std::nullopt});
  db->create_product({1, "A", 1, "B", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  db->create_category({1, "B", std::nullopt, std::nullopt});
  db->create_table({1, "Mesa 1", true, std::nullopt});
  db->create_order(testing::openOrder(1, 1));
  db->create_customer({1, "B1", "E", "", "", "", "", "", "", true, "2026-01-01T00:00:00Z", std::nullopt});
  // Together with the order without lines below, these cover three forms of update_order: with
  // lines, without lines, and with an expected version. A missing order must answer not found in
  // all three, not a version conflict.
  auto order99 = testing::makeOrder(99, 2);
  auto versioned99 = testing::makeOrder(99, 0);
  versioned99.version = 1;
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"update_user", [&] { db->update_user({99, "X", std::nullopt, "h", std::nullopt}); }, "Registro no encontrado: usuario 99"},
      {"delete_user", [&] { db->delete_user(99); }, "Registro no encontrado: usuario 99"},
      {"update_product", [&] { db->update_product({99, "X", 1, "B", {}, {}, {}, {}, {}}); }, "Registro no encontrado: producto 99"},
      {"delete_product", [&] { db->delete_product(99); }, "Registro no encontrado: producto 99"},
      {"update_category", [&] { db->update_category({99, "X", {}, {}}); }, "Registro no encontrado: categoría 99"},
      {"delete_category", [&] { db->delete_category(99); }, "Registro no encontrado: categoría 99"},
      {"update_table", [&] { db->update_table({99, "X", true, {}}); }, "Registro no encontrado: mesa 99"},
      {"delete_table", [&] { db->delete_table(99); }, "Registro no encontrado: mesa 99"},
      {"update_order with lines", [&] { db->update_order(order99); }, "Registro no encontrado: pedido 99"},
      {"update_order without lines", [&] { db->update_order(testing::makeOrder(99, 0)); }, "Registro no encontrado: pedido 99"},
      {"update_order with version", [&] { db->update_order(versioned99); }, "Registro no encontrado: pedido 99"},
      {"delete_order", [&] { db->delete_order(99); }, "Registro no encontrado: pedido 99"},
      {"update_customer", [&] { db->update_customer({99, "B", "E", "", "", "", "", "", "", true, "x", {}}); }, "Registro no encontrado: cliente 99"},
      {"delete_customer", [&] { db->delete_customer(99); }, "Registro no encontrado: cliente 99"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.what << " succeeded";
    } catch (const NotFoundError& e) {
      EXPECT_STREQ(e.what(), c.text) << c.what;
      EXPECT_EQ(e.id, 99) << c.what;
    }
  }
  for (const char* table : {"users", "products", "categories", "tables", "orders", "customers"})
    EXPECT_EQ(count(table), 1) << table;
  // The refused update carried two lines for order 99; had they been written, the count would be 3
  // instead of 1.
  EXPECT_EQ(count("order_items"), 1);
  // The existing records are still updated and deleted normally.
  db->update_table({1, "Terraza 1", false, std::nullopt});
  EXPECT_EQ(db->get_tables()[0].name, "Terraza 1");
  db->delete_category(1);
  EXPECT_EQ(count("categories"), 0);
}

TEST_F(StoreTest, ProductStockNullAndTableBooleans) {
  Product p{5, "Café", 1.2, "Cafés", std::nullopt, "preset", "coffee", std::nullopt, std::nullopt};
  db->create_product(p);
  sql("INSERT INTO products (id, name, price, category) VALUES (6, 'Agua', 1, 'Bebidas')");  // integer price
  auto products = db->get_products();
  ASSERT_EQ(products.size(), 2u);
  // create_product writes the stock column even when the value is absent, and an explicit NULL
  // overrides DEFAULT 0.
  EXPECT_FALSE(products[0].stock);  // written absent: NULL, not the column default
  EXPECT_EQ(products[0].iconType, "preset");
  EXPECT_EQ(products[1].stock, 0);  // column default for rows inserted without it
  EXPECT_DOUBLE_EQ(products[1].price, 1.0);

  db->create_table({1, "Mesa 1", false, 77});
  // A stored value other than 0 or 1 is still readable: 5 counts as available.
  sql("INSERT INTO tables (id, name, available) VALUES (2, 'Mesa 2', 5)");
  auto tables = db->get_tables();
  EXPECT_FALSE(tables[0].available);
  EXPECT_EQ(tables[0].currentOrderId, 77);
  EXPECT_TRUE(tables[1].available);
  EXPECT_FALSE(tables[1].currentOrderId);
}

TEST_F(StoreTest, DeletesDoNotCascadeAcrossCatalogue) {
  db->create_category({1, "Bebidas", "frías", "cup"});
  db->create_product({10, "Caña", 2, "Bebidas", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5});
  db->create_order(testing::openOrder(100, 2, 10));
  db->delete_category(1);
  ASSERT_EQ(db->get_products().size(), 1u);
  // A product holds its category as text, not as a reference to a row, so the name survives the
  // deleted category.
  EXPECT_EQ(db->get_products()[0].category, "Bebidas");
  db->delete_product(10);
  // order_items has a foreign key to orders but none to products, and each line keeps its own name
  // and price. Past orders therefore stay complete when a product goes.
  EXPECT_EQ(db->get_orders()[0].items.size(), 2u);
}

TEST_F(StoreTest, RowsThatDoNotFitTheirRecordFailWithColumnText) {
  // The explicit NULL gets past DEFAULT 'efectivo', and the column has no NOT NULL to stop it.
  sql("INSERT INTO orders (id, date, total, payment_method) VALUES (1, '2024-01-01', 3, NULL)");
  try {
    db->get_orders();
    FAIL();
  } catch (const StoreError& e) {
    // The index counts the columns from 0: id is 0, date 1, total 2, and payment_method 7.
    EXPECT_EQ(std::string(e.what()), "Invalid column type Null at index: 7, name: payment_method");
  }
  // SQLite keeps 'cheap' as text in a REAL column because it cannot be converted, so the mismatch
  // appears only when the row is read.
  sql("DELETE FROM orders; INSERT INTO products (id, name, price, category, stock) VALUES (1, 'A', 'cheap', 'B', 1)");
  EXPECT_THROW(db->get_products(), StoreError);
  // 4294967296 is 2 to the power 32. Cut down to 32 bits it would read as a believable stock of 0,
  // so the read has to fail instead.
  sql("UPDATE products SET price = 1, stock = 4294967296");
  EXPECT_THROW(db->get_products(), StoreError);
  // The byte FF cannot occur in UTF-8; the cast stores it as text without any check.
  sql("UPDATE products SET stock = 1, name = CAST(X'FF00' AS TEXT)");
  EXPECT_THROW(db->get_products(), StoreError);  // invalid UTF-8 never reaches JSON
}

TEST_F(StoreTest, ClearAllDataKeepsAuditLog) {
  db->create_user({1, "Ana", std::nullopt, "h", std::nullopt});
  db->create_product({1, "A", 1, "B", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  db->create_category({1, "B", std::nullopt, std::nullopt});
  db->create_table({1, "Mesa 1", true, std::nullopt});
  db->create_order(testing::openOrder(1, 3));
  db->create_customer({1, "B1", "E", "", "", "", "", "", "", true, "x", std::nullopt});
  // Gives the invoices an issuer before the first charge; the tax number is checked again after
  // the clearing.
  db->ensure_fiscal_defaults("B12345678", "Bar Velmor S.L.");
  // The fixed instant, 10:00 UTC on 1 January 2026, puts 2026 into the invoice number whatever day
  // the test runs.
  const auto charge = [&](std::int64_t id) {
    return db->complete_order({id, 1, "tarjeta", std::nullopt, std::nullopt, 1767261600000});  // 2026-01-01
  };
  EXPECT_NE(charge(1).aeat.value_or("").find("VLM2026-000001"), std::string::npos);
  AuditLogCreateRequest req;
  req.userName = "Ana";
  req.operationType = "login";
  req.entityType = "user";
  req.businessNif = "B1";
  db->create_audit_log(req);
  db->clear_all_data();
  for (const char* table : {"products", "categories", "orders", "order_items", "tables", "users", "customers"})
    EXPECT_EQ(count(table), 0) << table;
  EXPECT_EQ(count("audit_logs"), 2);  // the invoice's emission (written by the store) and the login
  // Issued invoice numbers are never handed out again; the fiscal
  // configuration and the outbox (registrations still owed to AEAT) stay.
  EXPECT_EQ(count("fiscal_outbox"), 1);
  EXPECT_EQ(db->get_fiscal_settings().nif, "B12345678");
  // A new order charged at the same instant uses the same series and year, so its number shows
  // whether the counter survived: 000002 continues it, while 000001 would repeat an issued
  // invoice.
  db->create_order(testing::openOrder(2, 1));
  EXPECT_NE(charge(2).aeat.value_or("").find("VLM2026-000002"), std::string::npos);
}

}  // namespace
}  // namespace tpv::store
