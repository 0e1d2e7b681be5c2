// The store's one fiscal configuration (row id 1) and its installation id.
// Every write bumps the version, so two administradores editing at once
// cannot silently overwrite each other.
#include <cctype>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/sqlite.h"
#include "record_tables.h"
#include "store/database.h"

namespace tpv::store {

using common::Statement;
using common::Transaction;

namespace {

constexpr const char* kInvalid = "FISCAL_SETTINGS_INVALID";

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool isAlnum(const std::string& text) {
  for (unsigned char c : text)
    if (!std::isalnum(c)) return false;
  return true;
}

// Characters, not bytes: a name with accents is as long as it reads.
std::size_t codePoints(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

bool isSpanishVatRate(double rate) {
  for (double allowed : {0.0, 2.0, 4.0, 5.0, 7.5, 10.0, 21.0})
    if (rate == allowed) return true;
  return false;
}

// The settings as they are stored: trimmed, NIF upper case; throws the
// first rule broken.
FiscalSettings validated(FiscalSettings s) {
  auto refuse = [](const std::string& text) { throw OrderRuleError(kInvalid, text); };
  s.nif = upper(trimmed(s.nif));
  s.nombreRazon = trimmed(s.nombreRazon);
  s.serieFactura = trimmed(s.serieFactura);
  s.descripcionOperacion = trimmed(s.descripcionOperacion);
  s.bridgeUrl = trimmed(s.bridgeUrl);
  if (!s.nif.empty() && (s.nif.size() != 9 || !isAlnum(s.nif)))
    refuse("El NIF debe tener 9 caracteres alfanuméricos");
  if (codePoints(s.nombreRazon) > 120) refuse("La razón social admite como máximo 120 caracteres");
  if (s.serieFactura.empty() || s.serieFactura.size() > 20) refuse("La serie de factura debe tener de 1 a 20 caracteres");
  for (unsigned char c : s.serieFactura)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != '_')
      refuse("La serie de factura solo admite letras sin tilde, números y los signos - / _");
  if (s.descripcionOperacion.empty()) refuse("La descripción de la operación es obligatoria");
  if (codePoints(s.descripcionOperacion) > 500) refuse("La descripción de la operación admite como máximo 500 caracteres");
  if (!std::isfinite(s.taxRate) || !isSpanishVatRate(s.taxRate))
    refuse("El tipo de IVA debe ser uno de los vigentes en España: 0, 2, 4, 5, 7,5, 10 o 21 %");
  if (s.environment != "test" && s.environment != "production")
    refuse("El entorno debe ser «test» (pruebas) o «production» (producción)");
  if (s.requestTimeout < 1000 || s.requestTimeout > 120000)
    refuse("El tiempo de espera debe estar entre 1000 y 120000 ms");
  if (!s.bridgeUrl.empty() &&
      (s.bridgeUrl.size() > 500 || (s.bridgeUrl.rfind("http://", 0) != 0 && s.bridgeUrl.rfind("https://", 0) != 0)))
    refuse("La dirección del puente AEAT debe empezar por http:// o https://");
  return s;
}

// ---- the audit entry of a change ----

std::string environmentName(const std::string& env) {
  if (env == "production") return "producción";
  if (env == "test") return "pruebas";
  return env.empty() ? "(sin indicar)" : env;
}

// "21", "7,5": the rate as the bar writes it.
std::string rateText(double rate) {
  std::string text = std::to_string(std::lround(rate * 10) / 10.0);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  for (char& c : text)
    if (c == '.') c = ',';
  return text;
}

std::string timeoutText(std::int64_t ms) { return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"; }

std::string orDefault(const std::string& text, const char* empty) { return text.empty() ? empty : text; }

struct SettingsChange {
  std::string description;  // "entorno producción → pruebas, IVA 21 % → 10 %"
  nlohmann::json before = nlohmann::json::object();
  nlohmann::json after = nlohmann::json::object();
};

// What an administrador changed, named as the settings screen names it. The
// fiscal settings hold no secret (the certificate lives with the bridge).
SettingsChange describeChange(const FiscalSettings& was, const FiscalSettings& now) {
  SettingsChange change;
  std::vector<std::string> parts;
  const auto note = [&](const char* key, const std::string& label, const std::string& from, const std::string& to,
                        const nlohmann::json& rawFrom, const nlohmann::json& rawTo) {
    if (from == to) return;
    parts.push_back(label + " " + from + " → " + to);
    change.before[key] = rawFrom;
    change.after[key] = rawTo;
  };
  note("environment", "entorno", environmentName(was.environment), environmentName(now.environment), was.environment,
       now.environment);
  note("taxRate", "IVA", rateText(was.taxRate) + " %", rateText(now.taxRate) + " %", was.taxRate, now.taxRate);
  note("nif", "NIF", orDefault(was.nif, "(vacío)"), orDefault(now.nif, "(vacío)"), was.nif, now.nif);
  note("nombreRazon", "razón social", orDefault(was.nombreRazon, "(vacía)"), orDefault(now.nombreRazon, "(vacía)"),
       was.nombreRazon, now.nombreRazon);
  note("serieFactura", "serie", was.serieFactura, now.serieFactura, was.serieFactura, now.serieFactura);
  note("descripcionOperacion", "descripción", "«" + was.descripcionOperacion + "»",
       "«" + now.descripcionOperacion + "»", was.descripcionOperacion, now.descripcionOperacion);
  note("bridgeUrl", "puente", orDefault(was.bridgeUrl, "(el predeterminado)"),
       orDefault(now.bridgeUrl, "(el predeterminado)"), was.bridgeUrl, now.bridgeUrl);
  note("requestTimeout", "tiempo de espera", timeoutText(was.requestTimeout), timeoutText(now.requestTimeout),
       was.requestTimeout, now.requestTimeout);
  for (std::size_t i = 0; i < parts.size(); ++i) change.description += (i ? ", " : "") + parts[i];
  return change;
}

}  // namespace

FiscalSettings Database::getFiscalSettingsLocked() {
  static const std::string sql = fields::selectSql<FiscalSettings>() + " WHERE id = 1";
  Statement st(db_, sql);
  if (!st.step()) return FiscalSettings{};  // written at open; defaults if another program removed it
  return fields::readRow<FiscalSettings>(st);
}

std::string Database::installationIdLocked() {
  Statement st(db_, "SELECT installation_id FROM store_identity WHERE id = 1");
  if (!st.step()) throw StoreError("Falta el identificador de instalación del almacén");
  return st.text(0);
}

FiscalSettings Database::get_fiscal_settings() {
  std::lock_guard lock(mutex_);
  return getFiscalSettingsLocked();
}

FiscalSettings Database::set_fiscal_settings(const FiscalSettings& wanted, std::int64_t expectedVersion,
                                             const AuditActor& actor) {
  std::lock_guard lock(mutex_);
  const FiscalSettings s = validated(wanted);
  Transaction tx(db_, true);
  FiscalSettings current = getFiscalSettingsLocked();
  if (current.version != expectedVersion)
    throw SettingsConflictError("Conflicto de versión: la configuración fiscal está en la versión " +
                                    std::to_string(current.version) + " y el cambio se hizo sobre la " +
                                    std::to_string(expectedVersion),
                                std::move(current));
  // The one row (id 1): what an administrador may set, then the next version.
  static constexpr int kVersionIndex = fields::countWith<FiscalSettings>(fields::kWrite) + 1;
  static const std::string sql = "INSERT INTO fiscal_settings (id, " +
                                 fields::columnList<FiscalSettings>(fields::kWrite) + ", version) VALUES (1, " +
                                 fields::placeholders<FiscalSettings>() + ", ?" + std::to_string(kVersionIndex) +
                                 ") ON CONFLICT(id) DO UPDATE SET " +
                                 fields::excludedAssignments<FiscalSettings>(/*skipKey=*/false) +
                                 ", version = excluded.version";
  Statement st(db_, sql);
  fields::bindRow(st, s);
  st.bind(kVersionIndex, current.version + 1);
  st.run();
  FiscalSettings stored = getFiscalSettingsLocked();
  // Written with the change (a change that rolls back leaves no entry); a
  // save that alters nothing is not a change.
  const SettingsChange change = describeChange(current, stored);
  if (!change.description.empty()) {
    AuditLogCreateRequest entry;
    entry.userId = actor.userId;
    entry.userName = actor.userName;
    entry.operationType = "settings_change";
    entry.entityType = "settings";
    entry.entityId = "fiscal";
    entry.businessNif = actor.businessNif.empty() ? stored.nif : actor.businessNif;
    entry.operationDetails = "Ajustes fiscales cambiados: " + change.description;
    entry.oldValues = change.before.dump();
    entry.newValues = change.after.dump();
    createAuditLogLocked(entry);
  }
  tx.commit();
  return stored;
}

void Database::set_served_environment(const std::string& environment) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  // Bumped only on a change, so the sender's regular health reads do not
  // make every terminal re-read the settings.
  Statement st(db_,
               "UPDATE fiscal_settings SET served_environment = ?1, version = version + 1 "
               "WHERE id = 1 AND served_environment IS NOT ?1");
  st.bind(1, environment);
  st.run();
  tx.commit();
}

void Database::ensure_fiscal_defaults(const std::string& nif, const std::string& name) {
  std::string cleanNif = upper(trimmed(nif));
  if (cleanNif.size() != 9 || !isAlnum(cleanNif)) cleanNif.clear();  // a wrong NIF is left for the administrador
  std::string cleanName = trimmed(name);
  if (codePoints(cleanName) > 120) cleanName.clear();
  if (cleanNif.empty() && cleanName.empty()) return;
  std::lock_guard lock(mutex_);
  Transaction tx(db_, true);
  Statement st(db_,
               "UPDATE fiscal_settings SET nif = ?1, nombre_razon = ?2, version = version + 1 "
               "WHERE id = 1 AND nif = '' AND nombre_razon = ''");
  st.bind(1, cleanNif);
  st.bind(2, cleanName);
  st.run();
  tx.commit();
}

std::string Database::installation_id() {
  std::lock_guard lock(mutex_);
  return installationIdLocked();
}

}  // namespace tpv::store
