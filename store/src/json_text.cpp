#include "store/json_text.h"

#include <charconv>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

namespace tpv::store {
namespace {

// Writes one object; key() handles the commas.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin() {
    out_ += '{';
    first_ = true;
  }
  void end() { out_ += '}'; }

  Writer& key(const char* k) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += k;
    out_ += "\":";
    return *this;
  }

  void value(std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void value(std::int32_t v) { value(static_cast<std::int64_t>(v)); }
  void value(bool v) { out_ += v ? "true" : "false"; }
  void value(double v) {
    if (!std::isfinite(v)) {
      out_ += "null";
      return;
    }
    char buf[64];
    // The same shortest round-trip form the JSON library prints.
    char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
  }
  void value(const std::string& s) {
    out_ += '"';
    for (char ch : s) {
      auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          if (c < 0x20) {
            static const char* hex = "0123456789abcdef";
            out_ += "\\u00";
            out_ += hex[c >> 4];
            out_ += hex[c & 0xF];
          } else {
            out_ += ch;
          }
      }
    }
    out_ += '"';
  }
  template <class T>
  void value(const std::optional<T>& v) {
    if (v) value(*v);
    else out_ += "null";
  }
  void value(const std::vector<std::int64_t>& list) {
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out_ += ',';
      value(list[i]);
    }
    out_ += ']';
  }

  std::string& out() { return out_; }

 private:
  std::string& out_;
  bool first_ = true;
};

void write(std::string& out, const User& r) {
  Writer w(out);
  w.begin();
  w.key("id").value(r.id);
  w.key("name").value(r.name);
  w.key("profilePicture").value(r.profilePicture);
  w.key("pin").value(r.pin);
  w.key("pinnedProductIds").value(r.pinnedProductIds);
  w.end();
}

void write(std::string& out, const Product& r) {
  Writer w(out);
  w.begin();
  w.key("id").value(r.id);
  w.key("name").value(r.name);
  w.key("price").value(r.price);
  w.key("category").value(r.category);
  w.key("brand").value(r.brand);
  w.key("iconType").value(r.iconType);
  w.key("selectedIcon").value(r.selectedIcon);
  w.key("uploadedImage").value(r.uploadedImage);
  w.key("stock").value(r.stock);
  w.end();
}

void write(std::string& out, const Category& r) {
  Writer w(out);
  w.begin();
  w.key("id").value(r.id);
  w.key("name").value(r.name);
  w.key("description").value(r.description);
  w.key("icon").value(r.icon);
  w.end();
}

void write(std::string& out, const Table& r) {
  Writer w(out);
  w.begin();
  w.key("id").value(r.id);
  w.key("name").value(r.name);
  w.key("available").value(r.available);
  w.key("currentOrderId").value(r.currentOrderId);
  w.end();
}

void write(std::string& out, const OrderItem& r) {
  Writer w(out);
  w.begin();
  w.key("id").value(r.id);
  w.key("name").value(r.name);
  w.key("price").value(r.price);
  w.key("quantity").value(r.quantity);
  w.key("category").value(r.category);
  w.end();
}

void write(std::string& out, const Order& r);
void write(std::string& out, const Customer& r);
void write(std::string& out, const AuditLog& r);

template <class T>
void writeList(std::string& out, const std::vector<T>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    write(out, list[i]);
  }
  out += ']';
}

void write(std::string& out, const Order& r) {
  Writer w(out);
  w.begin();
  w.key("id").value(r.id);
  w.key("date").value(r.date);
  w.key("total").value(r.total);
  w.key("change").value(r.change);
  w.key("totalPaid").value(r.totalPaid);
  w.key("itemCount").value(r.itemCount);
  w.key("tableNumber").value(r.tableNumber);
  w.key("paymentMethod").value(r.paymentMethod);
  w.key("ticketPath").value(r.ticketPath);
  w.key("status").value(r.status);
  w.key("items");
  writeList(out, r.items);
  // Stored as compact JSON text of an object, checked when read.
  w.key("aeat");
  if (r.aeat) out += *r.aeat;
  else out += "null";
  w.key("version").value(r.version);
  w.end();
}

void write(std::string& out, const Customer& r) {
  Writer w(out);
  w.begin();
  w.key("id").value(r.id);
  w.key("cifNif").value(r.cifNif);
  w.key("nombreFiscal").value(r.nombreFiscal);
  w.key("nombreComercial").value(r.nombreComercial);
  w.key("direccion").value(r.direccion);
  w.key("codigoPostal").value(r.codigoPostal);
  w.key("poblacion").value(r.poblacion);
  w.key("telefono").value(r.telefono);
  w.key("email").value(r.email);
  w.key("activo").value(r.activo);
  w.key("createdAt").value(r.createdAt);
  w.key("updatedAt").value(r.updatedAt);
  w.end();
}

void write(std::string& out, const AuditLog& r) {
  Writer w(out);
  w.begin();
  w.key("id").value(r.id);
  w.key("timestamp").value(r.timestamp);
  w.key("date").value(r.date);
  w.key("time").value(r.time);
  w.key("userId").value(r.userId);
  w.key("userName").value(r.userName);
  w.key("operationType").value(r.operationType);
  w.key("entityType").value(r.entityType);
  w.key("entityId").value(r.entityId);
  w.key("businessNif").value(r.businessNif);
  w.key("operationDetails").value(r.operationDetails);
  w.key("oldValues").value(r.oldValues);
  w.key("newValues").value(r.newValues);
  w.key("success").value(r.success);
  w.key("errorCode").value(r.errorCode);
  w.key("errorMessage").value(r.errorMessage);
  w.key("ipAddress").value(r.ipAddress);
  w.key("userAgent").value(r.userAgent);
  w.key("sessionId").value(r.sessionId);
  w.key("tableNumber").value(r.tableNumber);
  w.key("orderId").value(r.orderId);
  w.key("paymentMethod").value(r.paymentMethod);
  w.key("createdAt").value(r.createdAt);
  w.end();
}

template <class T>
std::string listText(const std::vector<T>& list, std::size_t perItem) {
  std::string out;
  out.reserve(2 + list.size() * perItem);
  writeList(out, list);
  return out;
}

}  // namespace

std::string toJsonText(const std::vector<User>& list) { return listText(list, 96); }
std::string toJsonText(const std::vector<Product>& list) { return listText(list, 160); }
std::string toJsonText(const std::vector<Category>& list) { return listText(list, 64); }
std::string toJsonText(const std::vector<Table>& list) { return listText(list, 64); }
std::string toJsonText(const std::vector<Order>& list) { return listText(list, 600); }
std::string toJsonText(const std::vector<AuditLog>& list) { return listText(list, 480); }
std::string toJsonText(const std::vector<Customer>& list) { return listText(list, 240); }

std::string toJsonText(const Order& order) {
  std::string out;
  write(out, order);
  return out;
}

std::string toJsonText(const ExportData& d) {
  std::string out;
  out.reserve(64 + d.orders.size() * 600 + d.products.size() * 160);
  out += "{\"products\":";
  writeList(out, d.products);
  out += ",\"categories\":";
  writeList(out, d.categories);
  out += ",\"orders\":";
  writeList(out, d.orders);
  out += ",\"tables\":";
  writeList(out, d.tables);
  out += ",\"users\":";
  writeList(out, d.users);
  out += ",\"customers\":";
  writeList(out, d.customers);
  out += '}';
  return out;
}

}  // namespace tpv::store
