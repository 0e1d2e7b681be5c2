#include "answer_mapping.h"

namespace aeat {

using nlohmann::json;

json envelopeOk(const json& data) { return {{"success", true}, {"data", data}}; }

json envelopeError(const std::string& message, const std::string& code) {
  json error = {{"message", message}};
  if (!code.empty()) error["code"] = code;
  return {{"success", false}, {"error", std::move(error)}};
}

json altaData(const StoredRecord& r) {
  // The record's status code: AEAT's error code when it gave one, else the state.
  const std::string codigoEstado = r.codigoError.empty() ? r.estado : r.codigoError;
  json line = {
      {"IDEmisorFactura", r.idEmisorFactura},
      {"NumSerieFactura", r.numSerieFactura},
      {"FechaExpedicionFactura", r.fechaExpedicion},
      {"EstadoRegistro", r.estado},
      {"CSV", r.csv},
      {"CodigoEstadoRegistro", codigoEstado},
      {"CodigoErrorRegistro", r.codigoError},
      {"DescripcionErrorRegistro", r.descripcionError},
      {"Huella", r.huella},
  };
  json errors = json::array();
  if (!r.codigoError.empty() || !r.descripcionError.empty())
    errors.push_back({{"code", r.codigoError}, {"message", r.descripcionError}});
  return {
      {"Resultado", {{"EstadoEnvio", r.estado}, {"EstadoEnvioAEAT", r.estadoEnvio}, {"CSV", r.csv}}},
      {"RegistroFactura", json::array({line})},
      {"errors", errors},
  };
}

json recordSummary(const StoredRecord& r) {
  return {
      {"IDEmisorFactura", r.idEmisorFactura},
      {"NumSerieFactura", r.numSerieFactura},
      {"FechaExpedicionFactura", r.fechaExpedicion},
      {"ImporteTotal", r.importeTotal},
      {"Huella", r.huella},
      {"EstadoRegistro", r.estado},
      {"EstadoEnvio", r.estadoEnvio},
      {"CSV", r.csv},
      {"CodigoErrorRegistro", r.codigoError},
      {"DescripcionErrorRegistro", r.descripcionError},
      {"Intentos", r.intentos},
      {"UltimoError", r.ultimoError},
      {"CreadoEn", r.creadoEn},
      {"RespondidoEn", r.respondidoEn},
  };
}

json aeatRecordSummary(const RegistroConsultado& held) {
  return {
      {"IDEmisorFactura", held.id.idEmisorFactura},
      {"NumSerieFactura", held.id.numSerieFactura},
      {"FechaExpedicionFactura", held.id.fechaExpedicionFactura},
      {"ImporteTotal", held.importeTotal},
      {"Huella", held.huella},
      {"EstadoRegistro", estadoLibroDesdeConsulta(held.estadoRegistro)},
      {"EstadoEnvio", ""},
      {"CSV", ""},
      {"CodigoErrorRegistro", held.codigoErrorRegistro},
      {"DescripcionErrorRegistro", held.descripcionErrorRegistro},
      {"Intentos", 0},
      {"UltimoError", ""},
      {"CreadoEn", ""},
      {"RespondidoEn", held.timestampUltimaModificacion},
      {"Origen", "aeat"},
      {"IdPeticion", held.idPeticion},
  };
}

}  // namespace aeat
