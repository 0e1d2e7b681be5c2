#pragma once
#include <optional>
#include <string>
#include <vector>

namespace aeat {

// One RespuestaLinea of AEAT's answer.
struct LineAnswer {
  std::string idEmisorFactura;
  std::string numSerieFactura;
  std::string fechaExpedicionFactura;
  std::string tipoOperacion;  // Alta / Anulacion
  std::string estadoRegistro;  // Correcto / AceptadoConErrores / Incorrecto
  std::string codigoErrorRegistro;
  std::string descripcionErrorRegistro;
  std::string estadoRegistroDuplicado;  // set when AEAT already held the record
};

struct SubmissionAnswer {
  bool isFault = false;
  std::string faultCode;
  std::string faultString;
  std::string csv;
  std::string estadoEnvio;  // Correcto / ParcialmenteCorrecto / Incorrecto
  std::optional<int> tiempoEsperaEnvio;
  std::vector<LineAnswer> lines;
};

// Reads a SOAP answer to RegFactuSistemaFacturacion. Returns nullopt when the
// text is not a SOAP answer we understand (counts as a transport failure).
std::optional<SubmissionAnswer> parseSubmissionAnswer(const std::string& soapXml);

}  // namespace aeat
