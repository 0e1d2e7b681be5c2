// The records that travel between the client and the store. Field names
// follow the JSON keys; optional fields are std::optional (null in JSON).
// Each record's column, key and conversion are listed once, in its field
// table (store/src/record_tables.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tpv::store {

// Staff roles, lowest to highest; a higher role may do all a lower one may.
inline constexpr const char* kRoleCamarero = "camarero";
inline constexpr const char* kRoleEncargado = "encargado";
inline constexpr const char* kRoleAdministrador = "administrador";

struct User {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> profilePicture;
  // "pbkdf2-sha256$<iterations>$<salt>$<hash>", legacy digits of an older
  // store, or empty (no PIN yet). Never part of the record's JSON: only the
  // staff sign-in reads it and only set_user_pin writes it.
  std::string pin;
  std::optional<std::vector<std::int64_t>> pinnedProductIds;
  // One of the three roles. Empty on a write means "keep the stored role"
  // (a new user then gets camarero).
  std::string role{};
  // Set when an administrador gave the PIN; the user changes it at sign-in.
  // Ignored on writes (set_user_pin keeps it).
  bool mustChangePin = false;

  bool operator==(const User&) const = default;
};

// A signed-in staff member's session: only the SHA-256 of its token is kept.
struct StaffSession {
  std::string tokenHash;  // hex SHA-256 of the token
  std::int64_t userId = 0;
  std::int64_t createdAt = 0;  // ms since epoch
  std::int64_t expiresAt = 0;  // ms since epoch
};

// What an order may have done once without an encargado: its first ticket
// and, for a paid cash order, the first drawer opening.
enum class OrderOnce { TicketPrint, DrawerOpening };

struct Product {
  std::int64_t id = 0;
  std::string name;
  double price = 0;
  std::string category;  // category name, not its id
  std::optional<std::string> brand;
  std::optional<std::string> iconType;
  std::optional<std::string> selectedIcon;
  std::optional<std::string> uploadedImage;
  std::optional<std::int32_t> stock;

  bool operator==(const Product&) const = default;
};

struct Category {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;

  bool operator==(const Category&) const = default;
};

struct Table {
  std::int64_t id = 0;  // the table number; 0 is the bar counter
  std::string name;
  bool available = true;
  std::optional<std::int64_t> currentOrderId;

  bool operator==(const Table&) const = default;
};

// The catalogue written on the first start when the store has none.
struct CatalogueSeed {
  std::vector<Category> categories;
  std::vector<Product> products;
};

struct OrderItem {
  std::int64_t id = 0;  // the product sold, not the line's own row id
  std::string name;
  double price = 0;
  std::int32_t quantity = 1;
  std::optional<std::string> category;

  bool operator==(const OrderItem&) const = default;
};

struct Order {
  std::int64_t id = 0;
  std::string date;
  double total = 0;
  double change = 0;
  double totalPaid = 0;
  std::int32_t itemCount = 0;
  std::int32_t tableNumber = 0;
  std::string paymentMethod;
  std::optional<std::string> ticketPath;
  std::string status;
  std::vector<OrderItem> items;
  // The fiscal invoice record of the order: compact JSON text of an object.
  // Absent on a write means "keep the stored record".
  std::optional<std::string> aeat;
  // Optimistic-concurrency counter: 1 on creation, +1 on every update. On an
  // update, a present version must equal the stored one (else a conflict);
  // absent skips the check. Always set on records read from the store.
  std::optional<std::int64_t> version;

  bool operator==(const Order&) const = default;
};

// A customer of the business (fiscal and contact data for full invoices).
// Text fields other than cifNif and nombreFiscal may be absent or null on
// input and are then empty; on output every text field is a string.
struct Customer {
  std::int64_t id = 0;  // creation time in ms, chosen by the client
  std::string cifNif;
  std::string nombreFiscal;
  std::string nombreComercial;
  std::string direccion;
  std::string codigoPostal;
  std::string poblacion;
  std::string telefono;
  std::string email;
  bool activo = true;  // absent on input means true
  std::string createdAt;  // ISO text
  std::optional<std::string> updatedAt;

  bool operator==(const Customer&) const = default;
};

// The store's one fiscal configuration: the issuer's data and the options of
// the registration with AEAT. JSON form: see records_json.h.
struct FiscalSettings {
  std::string nif;  // issuer NIF, upper case, "" until set
  std::string nombreRazon;
  std::string serieFactura = "VLM";
  std::string descripcionOperacion = "Venta de servicios de hostelería";
  double taxRate = 21;  // IVA % of every sale: 0, 2, 4, 5, 7.5, 10 or 21
  std::string environment = "test";  // configured: "test" | "production"
  std::string bridgeUrl;  // "" = the transport's default bridge
  std::int64_t requestTimeout = 30000;  // ms, 1000..120000
  // What the bridge says it serves: "simulation" | "test" | "production" |
  // "" (unknown). Written by the sender only, never taken from a caller.
  std::string servedEnvironment;
  std::int64_t version = 0;  // +1 on every write

  bool operator==(const FiscalSettings&) const = default;
};

// Who asked for a write the store records in its audit trail itself (an
// issued invoice, changed fiscal settings). Set by the caller from the staff
// session, never from JSON.
struct AuditActor {
  std::int64_t userId = 0;
  std::string userName;
  std::string businessNif;

  bool operator==(const AuditActor&) const = default;
};

// Charging an open order: number, fiscal record and outbox entry in one go.
// paymentMethod: "efectivo", "tarjeta", "pendiente" (or "pagar_luego").
struct CompleteOrderRequest {
  std::int64_t orderId = 0;
  std::optional<std::int64_t> version;  // absent: refused (VersionRequiredError)
  std::string paymentMethod;
  std::optional<double> cashGiven;  // required for efectivo
  std::optional<std::int64_t> customerId;  // full invoice (F1) to that customer
  std::int64_t nowMs = 0;  // set by the caller, never from JSON
  AuditActor actor{};  // set by the caller, never from JSON

  bool operator==(const CompleteOrderRequest&) const = default;
};

// Charging an order left to pay later ("unpaid"): "efectivo" or "tarjeta".
struct SettleOrderRequest {
  std::int64_t orderId = 0;
  std::optional<std::int64_t> version;
  std::string paymentMethod;
  std::optional<double> cashGiven;
  std::int64_t nowMs = 0;
  AuditActor actor{};  // set by the caller, never from JSON

  bool operator==(const SettleOrderRequest&) const = default;
};

// One registration waiting to reach AEAT through the bridge, in sending order.
// state: "waiting" (not yet taken by the bridge) | "queued" (the bridge holds
// it, no verdict yet) | "done".
struct OutboxEntry {
  std::int64_t id = 0;
  std::int64_t orderId = 0;
  std::string kind;  // "alta"
  std::string requestJson;  // body of the bridge's POST /api/facturas/alta
  std::string state;
  std::int64_t createdAt = 0;
  std::int64_t attempts = 0;
  std::int64_t nextAttemptAt = 0;
  bool incident = false;  // failed once: sent with the incidence mark
  std::optional<std::string> lastError;
};

// What became of an outbox entry: "queued" | "accepted" |
// "accepted_with_errors" | "rejected".
struct FiscalOutcome {
  std::string state;
  std::optional<std::string> csv;
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::int64_t nowMs = 0;
};

// The outbox at a glance: entries not yet done (waiting + queued).
struct OutboxStatus {
  std::int64_t waiting = 0;
  std::optional<std::int64_t> oldestCreatedAt;
  std::optional<std::string> lastError;
  std::optional<std::int64_t> lastAttemptAt;
};

struct AuditLog {
  std::int64_t id = 0;
  std::int64_t timestamp = 0;  // ms since epoch, UTC
  std::string date;            // YYYY-MM-DD
  std::string time;            // HH:MM:SS
  std::int64_t userId = 0;
  std::string userName;
  std::string operationType;
  std::string entityType;
  std::optional<std::string> entityId;
  std::string businessNif;
  std::optional<std::string> operationDetails;
  std::optional<std::string> oldValues;
  std::optional<std::string> newValues;
  bool success = true;
  std::optional<std::string> errorCode;
  std::optional<std::string> errorMessage;
  std::optional<std::string> ipAddress;
  std::optional<std::string> userAgent;
  std::optional<std::string> sessionId;
  std::optional<std::int32_t> tableNumber;
  std::optional<std::int64_t> orderId;
  std::optional<std::string> paymentMethod;
  std::int64_t createdAt = 0;
};

struct AuditLogCreateRequest {
  std::int64_t userId = 0;
  std::string userName;
  std::string operationType;
  std::string entityType;
  std::optional<std::string> entityId;
  std::string businessNif;
  std::optional<std::string> operationDetails;
  std::optional<std::string> oldValues;
  std::optional<std::string> newValues;
  bool success = true;
  std::optional<std::string> errorCode;
  std::optional<std::string> errorMessage;
  std::optional<std::string> sessionId;
  std::optional<std::int32_t> tableNumber;
  std::optional<std::int64_t> orderId;
  std::optional<std::string> paymentMethod;

  bool operator==(const AuditLogCreateRequest&) const = default;
};

struct AuditLogFilter {
  std::optional<std::string> startDate;
  std::optional<std::string> endDate;
  std::optional<std::int64_t> userId;
  std::optional<std::string> operationType;
  std::optional<std::string> entityType;
  std::optional<std::string> businessNif;
  std::optional<bool> success;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
};

enum class AuditExportFormat { Json, Csv };

struct AuditLogExportOptions {
  AuditExportFormat format = AuditExportFormat::Json;
  std::optional<AuditLogFilter> filter;
};

struct AuditLogExportResult {
  AuditExportFormat format = AuditExportFormat::Json;
  std::int64_t recordCount = 0;
  std::optional<std::string> filePath;  // always null: the content travels inline
  std::string content;
};

struct ExportData {
  std::vector<Product> products;
  std::vector<Category> categories;
  std::vector<Order> orders;
  std::vector<Table> tables;
  std::vector<User> users;
  std::vector<Customer> customers;
};

// A part of the orders, read without the rest: paid orders dated from `from`
// (included) to `to` (excluded), either end open, and with `open` also every
// order not paid, whatever its date. Dates are the orders' YYYY-MM-DD text.
struct OrderWindow {
  std::optional<std::string> from;
  std::optional<std::string> to;
  bool open = false;
};

struct ImportData {
  std::vector<Product> products;
  std::vector<Category> categories;
  std::vector<Order> orders;
  std::optional<std::vector<Table>> tables;  // absent: tables left as they are
  std::optional<std::vector<User>> users;
  std::optional<std::vector<Customer>> customers;  // absent in older documents
};

struct ScreenshotRequest {
  std::string filename;  // without extension
  bool save_to_downloads = false;
  std::string image_data;  // data:image/png;base64,...
};

}  // namespace tpv::store
