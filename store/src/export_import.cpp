// Whole-store export and import. Both run under one lock; the import runs
// in one transaction so a failing record leaves the store as it was. Users
// travel without their PIN both ways: an imported user keeps the stored
// one (a new user has none until an administrador sets it).
#include "common/sqlite.h"
#include "store/database.h"

namespace tpv::store {

ExportData Database::export_data() {
  std::lock_guard lock(mutex_);
  common::Transaction tx(db_, false);  // one consistent snapshot
  ExportData data;
  data.products = getProductsLocked();
  data.categories = getCategoriesLocked();
  data.orders = getOrdersLocked();
  data.tables = getTablesLocked();
  data.users = getUsersLocked();
  data.customers = getCustomersLocked();
  tx.commit();
  return data;
}

void Database::import_data(const ImportData& data) {
  std::lock_guard lock(mutex_);
  common::Transaction tx(db_, true);
  for (const auto& p : data.products) createProductLocked(p);
  for (const auto& c : data.categories) createCategoryLocked(c);
  for (const auto& o : data.orders) writeOrderLocked(o, OrderWrite::Import);
  if (data.tables)
    for (const auto& t : *data.tables) createTableLocked(t);
  if (data.users)
    for (const auto& u : *data.users) writeUserLocked(u, false);  // stored PINs kept
  if (data.customers)
    for (const auto& c : *data.customers) createCustomerLocked(c);
  tx.commit();
}

}  // namespace tpv::store
