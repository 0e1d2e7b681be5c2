// Orders and their lines. Every multi-statement write runs in one
// transaction: a failing line leaves the order exactly as it was before.
#include <unordered_map>

#include "statement.h"
#include "store/database.h"

namespace tpv::store {

using detail::Statement;
using detail::Transaction;

std::vector<Order> Database::getOrdersLocked() {
  std::vector<Order> orders;
  {
    Statement st(db_,
                 "SELECT id, date, total, change, total_paid, item_count, table_number, payment_method, "
                 "ticket_path, status FROM orders");
    while (st.step()) {
      Order o;
      o.id = st.int64(0);
      o.date = st.text(1);
      o.total = st.real(2);
      o.change = st.real(3);
      o.totalPaid = st.real(4);
      o.itemCount = st.int32(5);
      o.tableNumber = st.int32(6);
      o.paymentMethod = st.text(7);
      o.ticketPath = st.optText(8);
      o.status = st.text(9);
      orders.push_back(std::move(o));
    }
  }
  // One sequential pass over all lines in insertion (rowid) order, each
  // attached to its order: lines keep their insertion order per order and
  // no per-order lookup is needed.
  std::unordered_map<std::int64_t, std::size_t> byId;
  byId.reserve(orders.size());
  for (std::size_t i = 0; i < orders.size(); ++i) byId.emplace(orders[i].id, i);
  Statement items(db_, "SELECT order_id, product_id, name, price, quantity, category FROM order_items ORDER BY id");
  while (items.step()) {
    auto found = byId.find(items.int64(0));
    if (found == byId.end()) continue;  // a line without its order (foreign keys were off)
    OrderItem it;
    it.id = items.int64(1);
    it.name = items.text(2);
    it.price = items.real(3);
    it.quantity = items.int32(4);
    it.category = items.optText(5);
    orders[found->second].items.push_back(std::move(it));
  }
  return orders;
}

void Database::writeOrderLocked(const Order& order, bool insertOrReplace) {
  {
    Statement st(db_, insertOrReplace
                          ? "INSERT OR REPLACE INTO orders (id, date, total, change, total_paid, item_count, "
                            "table_number, payment_method, ticket_path, status) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
                          : "UPDATE orders SET date = ?2, total = ?3, change = ?4, total_paid = ?5, item_count = ?6, "
                            "table_number = ?7, payment_method = ?8, ticket_path = ?9, status = ?10 WHERE id = ?1");
    st.bind(1, order.id);
    st.bind(2, order.date);
    st.bind(3, order.total);
    st.bind(4, order.change);
    st.bind(5, order.totalPaid);
    st.bind(6, static_cast<std::int64_t>(order.itemCount));
    st.bind(7, static_cast<std::int64_t>(order.tableNumber));
    st.bind(8, order.paymentMethod);
    st.bind(9, order.ticketPath);
    st.bind(10, order.status);
    st.run();
  }
  {
    Statement st(db_, "DELETE FROM order_items WHERE order_id = ?1");
    st.bind(1, order.id);
    st.run();
  }
  if (order.items.empty()) return;
  Statement ins(db_,
                "INSERT INTO order_items (order_id, product_id, name, price, quantity, category) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (const auto& item : order.items) {
    ins.reset();
    ins.bind(1, order.id);
    ins.bind(2, item.id);
    ins.bind(3, item.name);
    ins.bind(4, item.price);
    ins.bind(5, static_cast<std::int64_t>(item.quantity));
    ins.bind(6, item.category);
    ins.run();
  }
}

std::vector<Order> Database::get_orders() {
  std::lock_guard lock(mutex_);
  // One read transaction: a consistent snapshot and a single file lock
  // instead of one per statement.
  Transaction tx(db_, false);
  auto orders = getOrdersLocked();
  tx.commit();
  return orders;
}

void Database::create_order(const Order& order) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  writeOrderLocked(order, true);
  tx.commit();
}

void Database::update_order(const Order& order) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  writeOrderLocked(order, false);
  tx.commit();
}

void Database::delete_order(std::int64_t id) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  {
    Statement st(db_, "DELETE FROM order_items WHERE order_id = ?1");
    st.bind(1, id);
    st.run();
  }
  Statement st(db_, "DELETE FROM orders WHERE id = ?1");
  st.bind(1, id);
  st.run();
  tx.commit();
}

}  // namespace tpv::store
