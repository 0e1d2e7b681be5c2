#include "bridge/query_service.h"

#include <ctime>
#include <iostream>
#include <set>

#include "answer_mapping.h"

namespace aeat {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// AEAT is asked month by month; future months cannot hold records yet.
std::vector<std::string> monthsToAsk(const std::string& year, const std::string& month) {
  if (!month.empty()) return {month};
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int thisYear = local.tm_year + 1900;
  const int askedYear = std::stoi(year);
  const int last = askedYear < thisYear ? 12 : askedYear == thisYear ? local.tm_mon + 1 : 0;
  std::vector<std::string> months;
  for (int m = 1; m <= last; ++m) months.push_back((m < 10 ? "0" : "") + std::to_string(m));
  return months;
}

std::string yearOf(const std::string& fecha) { return fecha.size() == 10 ? fecha.substr(6, 4) : ""; }
std::string monthOf(const std::string& fecha) { return fecha.size() == 10 ? fecha.substr(3, 2) : ""; }

}  // namespace

QueryService::QueryService(RecordBook& book, SoapTransport& transport, CircuitBreaker& breaker,
                           const std::filesystem::path& schemaDir, QuerySettings settings,
                           std::function<void()> onAeatContact)
    : book_(book),
      transport_(transport),
      breaker_(breaker),
      schema_(schemaDir, "ConsultaLR.xsd"),
      settings_(std::move(settings)),
      onAeatContact_(std::move(onAeatContact)) {}

json QueryService::summaryWithAnulacion(const StoredRecord& record) {
  json summary = recordSummary(record);
  // A cancellation the book holds for this invoice: queued, accepted or refused.
  if (auto anulacion = book_.latestAnulacion(record.numSerieFactura, record.idEmisorFactura);
      anulacion && anulacion->fechaExpedicion == record.fechaExpedicion) {
    summary["Anulacion"] = {{"EstadoRegistro", anulacion->estado},
                            {"CSV", anulacion->csv},
                            {"CodigoErrorRegistro", anulacion->codigoError},
                            {"DescripcionErrorRegistro", anulacion->descripcionError},
                            {"Huella", anulacion->huella},
                            {"CreadoEn", anulacion->creadoEn}};
  }
  return summary;
}

json QueryService::consultar(const ConsultaPeticion& p) {
  std::vector<StoredRecord> libro;
  if (!p.numSerieFactura.empty()) {
    if (auto record = book_.latestBySerie(p.numSerieFactura, p.nif)) libro.push_back(*record);
  } else {
    libro = book_.byPeriod(p.ejercicio, p.periodo, p.nif);
  }

  const AeatOutcome aeat = askAeat(filtersFor(p, libro));
  json data;
  if (aeat.answered) {
    // Re-read the book's rows: AEAT's account may just have corrected them.
    data["registros"] = merge(aeat.registros, libro);
    data["origen"] = "aeat";
  } else {
    json registros = json::array();
    for (const auto& record : libro) {
      json summary = summaryWithAnulacion(record);
      summary["Origen"] = "libro";
      registros.push_back(std::move(summary));
    }
    data["registros"] = std::move(registros);
    data["origen"] = "libro";
  }
  data["total"] = data["registros"].size();
  if (!aeat.aviso.empty()) data["aviso"] = aeat.aviso;
  return data;
}

std::vector<ConsultaFiltro> QueryService::filtersFor(const ConsultaPeticion& p,
                                                     const std::vector<StoredRecord>& libro) {
  std::vector<ConsultaFiltro> filtros;
  // AEAT wants the issuer's name with its NIF: the caller's, else the book's.
  auto nameOf = [&](const std::string& nif) {
    if (!p.nombreRazon.empty()) return p.nombreRazon;
    for (const auto& [known, name] : book_.issuers())
      if (known == nif) return name;
    return std::string();
  };

  if (!p.numSerieFactura.empty()) {
    if (!libro.empty()) {
      // The book knows the invoice: its issuer and month are AEAT's filter.
      const StoredRecord& r = libro.front();
      filtros.push_back({{r.obligadoNombreRazon, r.idEmisorFactura},
                         yearOf(r.fechaExpedicion),
                         monthOf(r.fechaExpedicion),
                         p.numSerieFactura,
                         std::nullopt});
    } else if (!p.nif.empty() && !p.ejercicio.empty()) {
      const std::string name = nameOf(p.nif);
      if (name.empty()) return filtros;
      for (const auto& month : monthsToAsk(p.ejercicio, p.periodo))
        filtros.push_back({{name, p.nif}, p.ejercicio, month, p.numSerieFactura, std::nullopt});
    }
    return filtros;
  }

  std::vector<std::pair<std::string, std::string>> issuers;
  if (!p.nif.empty()) {
    if (const std::string name = nameOf(p.nif); !name.empty()) issuers.emplace_back(p.nif, name);
  } else {
    issuers = book_.issuers();
  }
  for (const auto& [nif, name] : issuers)
    for (const auto& month : monthsToAsk(p.ejercicio, p.periodo))
      filtros.push_back({{name, nif}, p.ejercicio, month, "", std::nullopt});
  return filtros;
}

QueryService::AeatOutcome QueryService::askAeat(const std::vector<ConsultaFiltro>& filtros) {
  AeatOutcome out;
  if (filtros.empty()) return out;  // not enough to ask AEAT: the book answers
  if (!breaker_.allowRequest()) {
    out.aviso = "AEAT no responde (demasiados fallos seguidos): datos del libro local del puente.";
    return out;
  }
  const auto deadline = Clock::now() + settings_.budget;
  for (ConsultaFiltro filtro : filtros) {
    for (int page = 0;; ++page) {
      if (page == settings_.maxPages) {
        out.aviso = "AEAT tiene más registros de los que se han consultado; acote la consulta por mes.";
        break;
      }
      if (Clock::now() >= deadline) {
        out.aviso = "AEAT tarda demasiado en responder: datos del libro local del puente.";
        return out;
      }
      std::string schemaError;
      if (!schema_.validate(buildConsultaXml(filtro), &schemaError)) {
        out.aviso = "La consulta no cumple el esquema de AEAT (" + schemaError + "): datos del libro local del puente.";
        return out;
      }
      const HttpResult result = transport_.post(settings_.endpoint, buildConsultaSoap(filtro));
      const auto answer = result.reached ? parseConsultaAnswer(result.body) : std::nullopt;
      if (!answer || answer->isFault) {
        std::string error;
        if (!result.reached) error = "sin conexión: " + result.error;
        else if (!answer) error = "respuesta no válida (HTTP " + std::to_string(result.status) + ")";
        else error = "error SOAP: " + answer->faultString;
        breaker_.recordFailure();
        std::cerr << "[aeat-bridge] consulta a AEAT fallida: " << error << std::endl;
        out.aviso = "No se pudo consultar a AEAT (" + error + "): datos del libro local del puente.";
        return out;
      }
      breaker_.recordSuccess();
      if (onAeatContact_) onAeatContact_();
      out.registros.insert(out.registros.end(), answer->registros.begin(), answer->registros.end());
      if (!answer->masPaginas || !answer->clavePaginacion) break;
      filtro.clavePaginacion = answer->clavePaginacion;
    }
  }
  out.answered = true;
  return out;
}

json QueryService::merge(const std::vector<RegistroConsultado>& aeat, const std::vector<StoredRecord>& libro) {
  json registros = json::array();
  std::set<std::int64_t> matched;
  for (const auto& held : aeat) {
    auto row = book_.latestBySerie(held.id.numSerieFactura, held.id.idEmisorFactura);
    // Only the very record AEAT holds may take AEAT's state: same date and
    // fingerprint (without a fingerprint, only a record still awaiting its answer).
    const bool same = row && row->fechaExpedicion == held.id.fechaExpedicionFactura &&
                      (held.huella.empty() ? row->estado == kEstadoPendiente : row->huella == held.huella);
    if (!same) {
      registros.push_back(aeatRecordSummary(held));
      continue;
    }
    if (book_.correctFromAeat(row->id, estadoLibroDesdeConsulta(held.estadoRegistro), held.codigoErrorRegistro,
                              held.descripcionErrorRegistro)) {
      std::cerr << "[aeat-bridge] " << held.id.numSerieFactura << ": estado del libro corregido según AEAT ("
                << row->estado << " -> " << estadoLibroDesdeConsulta(held.estadoRegistro) << ")" << std::endl;
      row = book_.byId(row->id);
    }
    matched.insert(row->id);
    json summary = summaryWithAnulacion(*row);
    summary["Origen"] = "aeat";
    summary["IdPeticion"] = held.idPeticion;
    registros.push_back(std::move(summary));
  }
  // What only the book knows: queued records, refused ones, other records
  // under a number AEAT holds differently.
  for (const auto& record : libro) {
    if (matched.count(record.id)) continue;
    auto current = book_.byId(record.id);
    json summary = summaryWithAnulacion(current ? *current : record);
    summary["Origen"] = "libro";
    registros.push_back(std::move(summary));
  }
  return registros;
}

}  // namespace aeat
