// Charging an order. Everything happens in one write transaction (BEGIN
// IMMEDIATE, so two terminals or two processes charging at once queue on the
// file's write lock): the checks, the total from the lines, the invoice
// number, the order's fiscal record and the outbox entry the sender takes to
// AEAT. A refused charge rolls back whole, so a number is never lost.
#include <cctype>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/sqlite.h"
#include "invoice_record.h"
#include "order_rules.h"
#include "store/database.h"

namespace tpv::store {

using common::Statement;
using common::Transaction;
using json = nlohmann::json;

// How an order is being charged.
struct Database::Charge {
  std::string method;  // efectivo | tarjeta | pendiente | pagar_luego
  std::optional<double> cashGiven;
  std::optional<std::int64_t> customerId;
  std::int64_t nowMs = 0;
  AuditActor actor;
};

namespace {

std::string dumped(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

json aeatObject(const std::optional<std::string>& text) {
  if (!text) return json::object();
  json v = json::parse(*text, nullptr, false);
  return v.is_object() ? v : json::object();
}

bool isLater(const std::string& method) { return method == "pendiente" || method == "pagar_luego"; }

void requireVersion(const Order& stored, const std::optional<std::int64_t>& version) {
  if (!version)
    throw VersionRequiredError("Falta la versión del pedido: el cobro del pedido " + std::to_string(stored.id) +
                               " debe indicar la versión sobre la que se hizo");
  if (*version != stored.version.value_or(0))
    throw ConflictError("Conflicto de versión: el pedido " + std::to_string(stored.id) + " está en la versión " +
                            std::to_string(stored.version.value_or(0)) + " y el cobro se hizo sobre la " +
                            std::to_string(*version),
                        stored);
}

bool hasCompleteIssuer(const FiscalSettings& s) {
  if (s.nif.size() != 9 || s.nombreRazon.empty()) return false;
  for (unsigned char c : s.nif)
    if (!std::isalnum(c)) return false;
  return true;
}

// The customer of a full invoice as stored now: active, with NIF and name.
invoice::CustomerSnapshot customerSnapshot(sqlite3* db, std::int64_t id) {
  Statement st(db,
               "SELECT id, cif_nif, nombre_fiscal, direccion, codigo_postal, poblacion, activo FROM customers "
               "WHERE id = ?1");
  st.bind(1, id);
  if (!st.step())
    throw OrderRuleError(rules::kCustomerInvalid, "El cliente " + std::to_string(id) + " no existe");
  if (st.int64(6) == 0) throw OrderRuleError(rules::kCustomerInvalid, "El cliente está dado de baja");
  invoice::CustomerSnapshot c{st.int64(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5)};
  auto blank = [](const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; };
  if (blank(c.cifNif) || blank(c.nombreFiscal))
    throw OrderRuleError(rules::kCustomerInvalid, "Faltan el NIF o el nombre fiscal del cliente para la factura completa");
  return c;
}

}  // namespace

std::int64_t Database::takeInvoiceNumberLocked(const std::string& series, std::int32_t year) {
  std::int64_t stored = 0;
  {
    Statement st(db_, "SELECT number FROM invoice_counters WHERE series = ?1 AND year = ?2");
    st.bind(1, series);
    st.bind(2, static_cast<std::int64_t>(year));
    if (st.step()) stored = st.int64(0);
  }
  if (stored == std::numeric_limits<std::int64_t>::max())
    throw StoreError("Numeración de facturas agotada para la serie " + series);
  Statement st(db_,
               "INSERT INTO invoice_counters (series, year, number) VALUES (?1, ?2, ?3) "
               "ON CONFLICT(series, year) DO UPDATE SET number = excluded.number");
  st.bind(1, series);
  st.bind(2, static_cast<std::int64_t>(year));
  st.bind(3, stored + 1);
  st.run();
  return stored + 1;
}

void Database::addOutboxEntryLocked(std::int64_t orderId, const std::string& requestJson, std::int64_t nowMs) {
  Statement st(db_,
               "INSERT INTO fiscal_outbox (order_id, kind, request_json, created_at, state, attempts, next_attempt_at, "
               "incident) VALUES (?1, 'alta', ?2, ?3, 'waiting', 0, ?3, 0)");
  st.bind(1, orderId);
  st.bind(2, requestJson);
  st.bind(3, nowMs);
  st.run();
}

void Database::writeOrderAeatLocked(std::int64_t orderId, const std::string& aeatJson) {
  Statement st(db_, "UPDATE orders SET aeat_json = ?2, version = version + 1 WHERE id = ?1");
  st.bind(1, orderId);
  st.bind(2, aeatJson);
  st.run();
}

Order Database::chargeLocked(Order order, const Charge& charge) {
  const bool later = isLater(charge.method);
  if (!later && charge.method != "efectivo" && charge.method != "tarjeta")
    throw OrderRuleError(rules::kPaymentRefused, "Forma de pago no admitida: «" + charge.method + "»");
  const auto totals = rules::checkedLines(order.items, true);
  json aeat = aeatObject(order.aeat);

  // A customer named now, or the one chosen when the sale was left to pay later.
  std::optional<invoice::CustomerSnapshot> customer;
  if (charge.customerId) customer = customerSnapshot(db_, *charge.customerId);
  else if (aeat.contains("customer")) customer = invoice::customerFromJson(aeat["customer"]);

  std::optional<std::string> request;
  if (later) {
    order.status = "unpaid";
    order.paymentMethod = "pagar_luego";
    order.totalPaid = 0;
    order.change = 0;
    if (customer) {
      aeat["invoiceSent"] = false;
      aeat["customer"] = invoice::toJson(*customer);
    }
  } else {
    if (totals.totalCents <= 0) throw OrderRuleError(rules::kPaymentRefused, "El total debe ser mayor que 0");
    if (charge.method == "efectivo") {
      if (!charge.cashGiven)
        throw OrderRuleError(rules::kPaymentRefused, "Falta el importe entregado para cobrar en efectivo");
      if (!std::isfinite(*charge.cashGiven) || *charge.cashGiven > 1e12 || *charge.cashGiven < 0)
        throw OrderRuleError(rules::kPaymentRefused, "El importe entregado no es válido");
      const std::int64_t cashCents = invoice::toCents(*charge.cashGiven);
      if (cashCents < totals.totalCents)
        throw OrderRuleError(rules::kPaymentRefused, "Importe insuficiente: el total es " +
                                                         invoice::formatImporte(totals.totalCents) + " € y se entregaron " +
                                                         invoice::formatImporte(cashCents) + " €");
      order.totalPaid = invoice::toEuros(cashCents);
      order.change = invoice::toEuros(cashCents - totals.totalCents);
    } else {
      order.totalPaid = invoice::toEuros(totals.totalCents);
      order.change = 0;
    }
    const FiscalSettings settings = getFiscalSettingsLocked();
    if (!hasCompleteIssuer(settings))
      throw OrderRuleError(rules::kFiscalDataIncomplete,
                           "Faltan los datos fiscales del negocio (NIF y razón social) en Ajustes → VERI*FACTU");
    const auto date = invoice::localDateOf(charge.nowMs);
    invoice::InvoiceFacts facts;
    facts.number = invoice::invoiceNumberText(settings.serieFactura, date.year,
                                              takeInvoiceNumberLocked(settings.serieFactura, date.year));
    facts.fecha = invoice::fechaExpedicion(date);
    facts.totalCents = totals.totalCents;
    facts.tax = invoice::taxLineOf(totals.totalCents, settings.taxRate);
    facts.customer = customer;
    facts.orderId = order.id;
    aeat = invoice::issuedRecord(aeat, settings, facts, charge.nowMs);
    request = dumped(invoice::altaRequest(settings, installationIdLocked(), facts, invoice::Correction::None));
    order.status = "paid";
    order.paymentMethod = charge.method;
  }

  Statement st(db_,
               "UPDATE orders SET total = ?2, change = ?3, total_paid = ?4, item_count = ?5, payment_method = ?6, "
               "status = ?7, aeat_json = ?8, version = version + 1 WHERE id = ?1");
  st.bind(1, order.id);
  st.bind(2, invoice::toEuros(totals.totalCents));
  st.bind(3, order.change);
  st.bind(4, order.totalPaid);
  st.bind(5, static_cast<std::int64_t>(totals.itemCount));
  st.bind(6, order.paymentMethod);
  st.bind(7, order.status);
  st.bind(8, aeat.empty() ? order.aeat : std::optional<std::string>(dumped(aeat)));
  st.run();
  if (request) {
    addOutboxEntryLocked(order.id, *request, charge.nowMs);
    // The number is taken here: its audit entry is written with it, in the
    // same transaction, so an emission never goes unrecorded.
    const std::string number = aeat.value("invoiceNumber", std::string());
    AuditLogCreateRequest entry;
    entry.userId = charge.actor.userId;
    entry.userName = charge.actor.userName;
    entry.operationType = "invoice_issue";
    entry.entityType = "order";
    entry.entityId = std::to_string(order.id);
    entry.businessNif = charge.actor.businessNif;
    entry.operationDetails = "Factura emitida " + number;
    entry.newValues = dumped(json{{"invoiceNumber", number}, {"paymentMethod", order.paymentMethod}});
    entry.orderId = order.id;
    entry.paymentMethod = order.paymentMethod;
    entry.tableNumber = order.tableNumber;
    createAuditLogLocked(entry);
  }
  return *getOrderLocked(order.id);
}

Order Database::complete_order(const CompleteOrderRequest& request) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  auto stored = getOrderLocked(request.orderId);
  if (!stored) throw NotFoundError("pedido", request.orderId);
  requireVersion(*stored, request.version);
  if (stored->status == "canceled") throw ConflictError("El pedido está cancelado", *stored);
  if (stored->status != "inProgress") throw ConflictError("El pedido ya está completado", *stored);
  Order charged = chargeLocked(std::move(*stored), Charge{request.paymentMethod, request.cashGiven,
                                                          request.customerId, request.nowMs, request.actor});
  tx.commit();
  return charged;
}

Order Database::settle_order(const SettleOrderRequest& request) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  auto stored = getOrderLocked(request.orderId);
  if (!stored) throw NotFoundError("pedido", request.orderId);
  requireVersion(*stored, request.version);
  if (stored->status != "unpaid") throw ConflictError("El pedido no está pendiente de pago", *stored);
  if (request.paymentMethod != "efectivo" && request.paymentMethod != "tarjeta")
    throw OrderRuleError(rules::kPaymentRefused, "Un pedido pendiente se cobra en efectivo o con tarjeta");
  Order charged =
      chargeLocked(std::move(*stored), Charge{request.paymentMethod, request.cashGiven, std::nullopt, request.nowMs, request.actor});
  tx.commit();
  return charged;
}

Order Database::request_invoice_correction(std::int64_t orderId, std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  auto stored = getOrderLocked(orderId);
  if (!stored) throw NotFoundError("pedido", orderId);
  json aeat = aeatObject(stored->aeat);
  const std::string state = aeat.value("invoiceStatus", std::string());
  const auto refuse = [&](const std::string& text) { throw ConflictError(text, *stored); };
  if (state != "rejected" && state != "accepted_with_errors")
    refuse("Solo se subsana una factura rechazada o aceptada con errores");
  {
    Statement st(db_, "SELECT COUNT(*) FROM fiscal_outbox WHERE order_id = ?1 AND state <> 'done'");
    st.bind(1, orderId);
    st.step();
    if (st.int64(0) > 0) refuse("La factura ya tiene un envío a AEAT en curso");
  }
  const FiscalSettings settings = getFiscalSettingsLocked();
  if (!hasCompleteIssuer(settings))
    throw OrderRuleError(rules::kFiscalDataIncomplete,
                         "Faltan los datos fiscales del negocio (NIF y razón social) en Ajustes → VERI*FACTU");

  // The same invoice: its number, date, amounts and recipient as issued;
  // the issuer's data as configured now (a wrong name may be the fault).
  invoice::InvoiceFacts facts;
  facts.number = aeat.value("invoiceNumber", std::string());
  facts.fecha = aeat.value("fechaExpedicion", std::string());
  if (facts.number.empty() || facts.fecha.empty()) refuse("La factura no tiene número o fecha de expedición");
  facts.totalCents = invoice::toCents(stored->total);
  facts.tax = invoice::taxLineOf(facts.totalCents, settings.taxRate);
  if (auto breakdown = aeat.find("taxBreakdown"); breakdown != aeat.end() && breakdown->is_array() &&
                                                  !breakdown->empty() && (*breakdown)[0].is_object()) {
    const json& line = (*breakdown)[0];
    if (line.value("rate", json()).is_number() && line.value("baseAmount", json()).is_number() &&
        line.value("taxAmount", json()).is_number())
      facts.tax = invoice::TaxLine{line["rate"].get<double>(), invoice::toCents(line["baseAmount"].get<double>()),
                                   invoice::toCents(line["taxAmount"].get<double>())};
  }
  if (aeat.contains("customer")) facts.customer = invoice::customerFromJson(aeat["customer"]);
  facts.orderId = orderId;
  const auto correction =
      state == "rejected" ? invoice::Correction::AfterRejection : invoice::Correction::AfterErrors;
  addOutboxEntryLocked(orderId, dumped(invoice::altaRequest(settings, installationIdLocked(), facts, correction)),
                       nowMs);

  for (const char* key : {"csv", "aeatResponseCode", "invoiceError", "invoiceSentAt", "incidencia"}) aeat.erase(key);
  aeat["invoiceSent"] = false;
  aeat["invoiceStatus"] = "pending";
  aeat["idEmisorFactura"] = settings.nif;
  aeat["nombreRazonEmisor"] = settings.nombreRazon;
  aeat["qrUrl"] = invoice::qrUrl(invoice::qrHost(settings), settings.nif, facts.number, facts.fecha, facts.totalCents);
  writeOrderAeatLocked(orderId, dumped(aeat));
  Order corrected = *getOrderLocked(orderId);
  tx.commit();
  return corrected;
}

}  // namespace tpv::store
