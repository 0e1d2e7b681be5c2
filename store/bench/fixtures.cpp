#include "fixtures.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace tpv::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

void fillOrders(store::Database& db, int orders) {
  store::ImportData data;
  for (int i = 1; i <= 40; ++i)
    data.products.push_back({i, "Producto " + std::to_string(i), 1.5 + i, "Bebidas", std::nullopt, "preset", "beer",
                             std::nullopt, 10});
  data.categories.push_back({1, "Bebidas", "frías", "cup"});
  for (int i = 1; i <= orders; ++i) data.orders.push_back(makeOrder(1700000000000 + i));
  data.tables = std::vector<store::Table>{};
  for (int i = 0; i <= 10; ++i) data.tables->push_back({i, i ? "Mesa " + std::to_string(i) : "Barra", true, {}});
  data.users = std::vector<store::User>{{1, "Ana", std::nullopt, "hash", std::vector<std::int64_t>{1, 2}}};
  db.import_data(data);  // one transaction
}

// One transaction, one prepared insert re-bound per row.
void fillAudit(store::Database& db, int rows) {
  sqlite3* h = store::rawConnection(db);
  // Filling the table first and building the indexes afterwards (by applying
  // the schema again) is much faster than updating eleven indexes per row.
  check(sqlite3_exec(h, "PRAGMA cache_size = -262144; BEGIN", nullptr, nullptr, nullptr), h);
  {
    std::vector<std::string> drops;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'audit_logs' "
                          "AND name LIKE 'idx_%'", -1, &q, nullptr);
    while (sqlite3_step(q) == SQLITE_ROW) drops.push_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
    sqlite3_finalize(q);
    for (const auto& name : drops) check(sqlite3_exec(h, ("DROP INDEX " + name).c_str(), nullptr, nullptr, nullptr), h);
  }
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(h,
                           "INSERT INTO audit_logs (timestamp, date, time, user_id, user_name, operation_type, "
                           "entity_type, entity_id, business_nif, success, table_number, order_id, payment_method) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                           -1, &st, nullptr),
        h);
  const char* ops[] = {"order_create", "order_update", "order_complete", "payment_process", "login"};
  std::int64_t t0 = 1704067200000;  // 2024-01-01
  for (int i = 0; i < rows; ++i) {
    std::int64_t ts = t0 + static_cast<std::int64_t>(i) * 30000;
    time_t secs = ts / 1000;
    struct tm tm;
    gmtime_r(&secs, &tm);
    char date[16], time[16];
    strftime(date, sizeof date, "%Y-%m-%d", &tm);
    strftime(time, sizeof time, "%H:%M:%S", &tm);
    std::int64_t user = i % 20;
    sqlite3_bind_int64(st, 1, ts);
    sqlite3_bind_text(st, 2, date, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, time, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, user);
    sqlite3_bind_text(st, 5, "Camarero", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 6, ops[i % 5], -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 7, "order", -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 8, i);
    sqlite3_bind_text(st, 9, "B12345678", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 10, i % 17 ? 1 : 0);
    sqlite3_bind_int(st, 11, i % 11);
    sqlite3_bind_int64(st, 12, 1700000000000 + i);
    sqlite3_bind_text(st, 13, i % 2 ? "efectivo" : "tarjeta", -1, SQLITE_STATIC);
    check(sqlite3_step(st), h);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  check(sqlite3_exec(h, store::kSchemaSql, nullptr, nullptr, nullptr), h);  // indexes back, inside the transaction
  check(sqlite3_exec(h, "COMMIT; PRAGMA cache_size = -2000;", nullptr, nullptr, nullptr), h);
}

}  // namespace

store::Order makeOrder(std::int64_t id) {
  store::Order o;
  o.id = id;
  o.date = "2024-05-01T12:00:00.000Z";
  o.total = 17.5;
  o.totalPaid = 20;
  o.change = 2.5;
  o.itemCount = 7;
  o.tableNumber = static_cast<std::int32_t>(id % 11);
  o.paymentMethod = "efectivo";
  o.status = "paid";
  for (int k = 0; k < 5; ++k)
    o.items.push_back({1 + (id + k) % 40, "Producto " + std::to_string(k), 2.5, k % 3 + 1, "Bebidas"});
  return o;
}

Stores& stores() {
  static Stores* s = [] {
    auto* st = new Stores;
    char tmpl[] = "/tmp/tpv-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::exit(1);
    st->dir = tmpl;
    st->ordersPath = st->dir / "orders.db";
    st->auditPath = st->dir / "audit.db";
    st->emptyPath = st->dir / "empty.db";
    st->bigPath = st->dir / "big.db";

    auto t = Clock::now();
    st->orders = store::Database::open(st->ordersPath);
    fillOrders(*st->orders, 10000);
    std::printf("generated 10,000 orders x 5 lines in %.2f s\n", secondsSince(t));

    t = Clock::now();
    st->audit = store::Database::open(st->auditPath);
    fillAudit(*st->audit, 1000000);
    std::printf("generated 1,000,000 audit entries in %.2f s\n", secondsSince(t));

    t = Clock::now();
    st->big = store::Database::open(st->bigPath);
    fillOrders(*st->big, 40000);
    std::printf("generated 40,000 orders (200,000 lines) in %.2f s\n", secondsSince(t));

    st->empty = store::Database::open(st->emptyPath);
    std::fflush(stdout);
    return st;
  }();
  return *s;
}

}  // namespace tpv::bench
