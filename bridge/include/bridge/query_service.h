#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/circuit_breaker.h"
#include "bridge/consulta_answer.h"
#include "bridge/record_book.h"
#include "bridge/schema_validator.h"
#include "bridge/soap_transport.h"

namespace aeat {

// What the terminal asks "/api/facturas/consultar": one series number, or a
// year (and optionally a month); issuer and its name are optional.
struct ConsultaPeticion {
  std::string nif;
  std::string nombreRazon;
  std::string numSerieFactura;
  std::string ejercicio;  // yyyy (by period; may also narrow a number query)
  std::string periodo;    // 01-12, empty: the whole year
};

struct QuerySettings {
  std::string endpoint;
  // The terminal gives up after 30 s: past this (plus one 12 s call at most),
  // answer from the book.
  std::chrono::milliseconds budget{15000};
  int maxPages = 20;  // per issuer and month; AEAT pages hold up to 10000 records
};

// Answers queries from AEAT (ConsultaFactuSistemaFacturacion) when it can be
// reached, correcting the book from AEAT's account; from the book otherwise.
class QueryService {
 public:
  QueryService(RecordBook& book, SoapTransport& transport, CircuitBreaker& breaker,
               const std::filesystem::path& schemaDir, QuerySettings settings,
               std::function<void()> onAeatContact = {});

  // `data` of the answer: origen ("aeat" / "libro"), total, registros[, aviso].
  nlohmann::json consultar(const ConsultaPeticion& peticion);

 private:
  struct AeatOutcome {
    bool answered = false;
    std::string aviso;  // why the book answered instead
    std::vector<RegistroConsultado> registros;
  };

  std::vector<ConsultaFiltro> filtersFor(const ConsultaPeticion& p, const std::vector<StoredRecord>& libro);
  AeatOutcome askAeat(const std::vector<ConsultaFiltro>& filtros);
  // recordSummary plus the book's cancellation of that invoice, if any.
  nlohmann::json summaryWithAnulacion(const StoredRecord& record);
  nlohmann::json merge(const std::vector<RegistroConsultado>& aeat, const std::vector<StoredRecord>& libro);

  RecordBook& book_;
  SoapTransport& transport_;
  CircuitBreaker& breaker_;
  SchemaValidator schema_;
  QuerySettings settings_;
  std::function<void()> onAeatContact_;
};

}  // namespace aeat
