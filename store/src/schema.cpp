#include "internals.h"

namespace tpv::store {

// Applied as one script at every open; every statement is idempotent so a
// second start changes nothing. The fiscal tables are new tables, so an older
// file gets them from this same script; their single rows (settings, the
// installation id) are written by Database::upgradeSchemaLocked. Columns added after the first release
// (orders.aeat_json, orders.version, users.role, users.must_change_pin) are
// in the CREATE text for new files and added in place to older files by
// Database::upgradeSchemaLocked; users of an older file default to
// administrador so nobody loses a power they had. The order_items(order_id) index keeps order
// writes, cascades and reads from scanning every line ever sold.
const char* const kSchemaSql = R"SQL(
CREATE TABLE IF NOT EXISTS products (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  price REAL NOT NULL,
  category TEXT NOT NULL,
  brand TEXT,
  icon_type TEXT,
  selected_icon TEXT,
  uploaded_image TEXT,
  stock INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS categories (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  icon TEXT
);
CREATE TABLE IF NOT EXISTS orders (
  id INTEGER PRIMARY KEY,
  date TEXT NOT NULL,
  total REAL NOT NULL,
  change REAL DEFAULT 0,
  total_paid REAL DEFAULT 0,
  item_count INTEGER DEFAULT 0,
  table_number INTEGER DEFAULT 0,
  payment_method TEXT DEFAULT 'efectivo',
  ticket_path TEXT,
  status TEXT DEFAULT 'inProgress',
  aeat_json TEXT,
  version INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS order_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL,
  product_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  price REAL NOT NULL,
  quantity INTEGER DEFAULT 1,
  category TEXT,
  FOREIGN KEY (order_id) REFERENCES orders(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS tables (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  available INTEGER DEFAULT 1,
  current_order_id INTEGER
);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  profile_picture TEXT,
  pin TEXT NOT NULL,
  pinned_product_ids TEXT,
  role TEXT NOT NULL DEFAULT 'administrador',
  must_change_pin INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS staff_sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_staff_sessions_user_id ON staff_sessions(user_id);
CREATE TABLE IF NOT EXISTS order_once_marks (
  order_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  marked_at INTEGER NOT NULL,
  PRIMARY KEY (order_id, kind)
);
CREATE TABLE IF NOT EXISTS customers (
  id INTEGER PRIMARY KEY,
  cif_nif TEXT NOT NULL,
  nombre_fiscal TEXT NOT NULL,
  nombre_comercial TEXT NOT NULL DEFAULT '',
  direccion TEXT NOT NULL DEFAULT '',
  codigo_postal TEXT NOT NULL DEFAULT '',
  poblacion TEXT NOT NULL DEFAULT '',
  telefono TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  activo INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT
);
CREATE TABLE IF NOT EXISTS invoice_counters (
  series TEXT NOT NULL,
  year INTEGER NOT NULL,
  number INTEGER NOT NULL,
  PRIMARY KEY (series, year)
);
CREATE TABLE IF NOT EXISTS audit_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp INTEGER NOT NULL,
  date TEXT NOT NULL,
  time TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  user_name TEXT NOT NULL,
  operation_type TEXT NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT,
  business_nif TEXT NOT NULL,
  operation_details TEXT,
  old_values TEXT,
  new_values TEXT,
  success BOOLEAN NOT NULL DEFAULT 1,
  error_code TEXT,
  error_message TEXT,
  ip_address TEXT,
  user_agent TEXT,
  session_id TEXT,
  table_number INTEGER,
  order_id INTEGER,
  payment_method TEXT,
  created_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now') * 1000)
);
CREATE INDEX IF NOT EXISTS idx_audit_logs_timestamp ON audit_logs(timestamp DESC);
CREATE INDEX IF NOT EXISTS idx_audit_logs_user_id ON audit_logs(user_id);
CREATE INDEX IF NOT EXISTS idx_audit_logs_operation_type ON audit_logs(operation_type);
CREATE INDEX IF NOT EXISTS idx_audit_logs_entity_type ON audit_logs(entity_type);
CREATE INDEX IF NOT EXISTS idx_audit_logs_business_nif ON audit_logs(business_nif);
CREATE INDEX IF NOT EXISTS idx_audit_logs_date ON audit_logs(date);
CREATE INDEX IF NOT EXISTS idx_audit_logs_success ON audit_logs(success);
CREATE INDEX IF NOT EXISTS idx_audit_logs_user_timestamp ON audit_logs(user_id, timestamp DESC);
CREATE INDEX IF NOT EXISTS idx_audit_logs_operation_timestamp ON audit_logs(operation_type, timestamp DESC);
CREATE INDEX IF NOT EXISTS idx_audit_logs_business_date ON audit_logs(business_nif, date DESC);
CREATE INDEX IF NOT EXISTS idx_audit_logs_business_operation ON audit_logs(business_nif, operation_type, timestamp DESC);
CREATE INDEX IF NOT EXISTS idx_order_items_order_id ON order_items(order_id);
CREATE TABLE IF NOT EXISTS fiscal_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  nif TEXT NOT NULL DEFAULT '',
  nombre_razon TEXT NOT NULL DEFAULT '',
  serie_factura TEXT NOT NULL DEFAULT 'VLM',
  descripcion_operacion TEXT NOT NULL DEFAULT 'Venta de servicios de hostelería',
  tax_rate REAL NOT NULL DEFAULT 21,
  environment TEXT NOT NULL DEFAULT 'test',
  bridge_url TEXT NOT NULL DEFAULT '',
  request_timeout INTEGER NOT NULL DEFAULT 30000,
  served_environment TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS setup_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  step TEXT NOT NULL DEFAULT '',
  completed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS store_identity (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  installation_id TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS fiscal_outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  order_id INTEGER NOT NULL,
  kind TEXT NOT NULL DEFAULT 'alta',
  request_json TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'waiting',
  attempts INTEGER NOT NULL DEFAULT 0,
  next_attempt_at INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  last_attempt_at INTEGER,
  incident INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_fiscal_outbox_state ON fiscal_outbox(state, id);
PRAGMA foreign_keys = ON;
)SQL";

}  // namespace tpv::store
