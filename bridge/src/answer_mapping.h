#pragma once
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/consulta_answer.h"
#include "bridge/record_book.h"

namespace aeat {

nlohmann::json envelopeOk(const nlohmann::json& data);
// code: a machine-readable mark beside the message (e.g. "QUEUED"); empty: none.
nlohmann::json envelopeError(const std::string& message, const std::string& code = "");

// `data` of "/api/facturas/alta" for a record AEAT has answered:
// Resultado.EstadoEnvio is the record's own state (Correcto,
// AceptadoConErrores or Incorrecto), RegistroFactura[0] carries CSV and codes,
// errors lists AEAT's complaint when there is one.
nlohmann::json altaData(const StoredRecord& record);

// One record as "/api/facturas/consultar" reports it.
nlohmann::json recordSummary(const StoredRecord& record);

// The same shape for a record AEAT holds that the book does not (another
// terminal's, or a different record under that number): AEAT's data only.
nlohmann::json aeatRecordSummary(const RegistroConsultado& held);

}  // namespace aeat
