#include "test_support.h"
#include "store/records_json.h"

namespace tpv::store {
namespace {

using testing::makeOrder;
using testing::StoreTest;

void fill(Database& db) {
  db.create_product({1, "Caña", 2.5, "Bebidas", "Mahou", "preset", "beer", std::nullopt, 10});
  db.create_product({2, "Tortilla", 3, "Tapas", std::nullopt, std::nullopt, std::nullopt, "data:x", std::nullopt});
  db.create_category({1, "Bebidas", "frías", "cup"});
  db.create_order(makeOrder(10, 3));
  db.create_order(makeOrder(11, 1, 2));
  db.create_table({0, "Barra", true, std::nullopt});
  db.create_table({3, "Mesa 3", false, 10});
  db.create_user({1, "Ana", std::nullopt, "h", std::vector<std::int64_t>{1, 2}});
}

TEST_F(StoreTest, ExportOfEmptyStoreHasFiveEmptyLists) {
  EXPECT_EQ(toJson(db->export_data()).dump(),
            R"({"products":[],"categories":[],"orders":[],"tables":[],"users":[]})");
}

TEST_F(StoreTest, ExportClearImportRestoresTheSameDocument) {
  fill(*db);
  auto before = toJson(db->export_data());
  db->clear_all_data();
  // Through JSON text, as the client sends it back.
  db->import_data(decode<ImportData>(nlohmann::json::parse(before.dump())));
  EXPECT_EQ(toJson(db->export_data()), before);
}

TEST_F(StoreTest, ImportUpsertsAndSkipsAbsentKinds) {
  fill(*db);
  ImportData d;
  d.products.push_back({1, "Caña grande", 3.5, "Bebidas", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt});
  d.orders.push_back(makeOrder(50, 2, 999));  // product 999 does not exist: lines do not reference products
  db->import_data(d);
  auto products = db->get_products();
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[0].name, "Caña grande");
  EXPECT_FALSE(products[0].brand);  // replaced as a whole
  EXPECT_FALSE(products[0].stock);
  EXPECT_EQ(db->get_orders().size(), 3u);
  EXPECT_EQ(db->get_tables().size(), 2u);
  EXPECT_EQ(db->get_users().size(), 1u);
}

TEST_F(StoreTest, FailingImportWritesNothing) {
  fill(*db);
  auto before = toJson(db->export_data());
  sql("CREATE TRIGGER boom BEFORE INSERT ON tables WHEN NEW.name = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'table refused'); END");
  ImportData d;
  d.products.push_back({7, "Nuevo", 1, "X", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  d.orders.push_back(makeOrder(10, 1, 500));  // would replace an existing order's lines
  d.tables = std::vector<Table>{{8, "boom", true, std::nullopt}};
  try {
    db->import_data(d);
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_STREQ(e.what(), "table refused");
  }
  EXPECT_EQ(toJson(db->export_data()), before);
}

}  // namespace
}  // namespace tpv::store
