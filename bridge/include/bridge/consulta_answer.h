#pragma once
#include <optional>
#include <string>
#include <vector>

#include "bridge/consulta_xml.h"

namespace aeat {

// One RegistroRespuestaConsultaFactuSistemaFacturacion: a record AEAT holds.
struct RegistroConsultado {
  IdFactura id;
  std::string tipoFactura;
  std::string cuotaTotal;
  std::string importeTotal;
  std::string huella;  // may be empty: AEAT does not always return it
  std::string idPeticion;
  std::string timestampPresentacion;
  std::string estadoRegistro;  // AEAT's words: Correcta / AceptadaConErrores / Anulada
  std::string codigoErrorRegistro;
  std::string descripcionErrorRegistro;
  std::string timestampUltimaModificacion;
};

struct ConsultaAnswer {
  bool isFault = false;
  std::string faultString;
  std::string resultado;  // ConDatos / SinDatos
  bool masPaginas = false;  // IndicadorPaginacion S
  std::optional<IdFactura> clavePaginacion;
  std::vector<RegistroConsultado> registros;
};

// Reads AEAT's SOAP answer to ConsultaFactuSistemaFacturacion; nullopt when
// it is not an answer we understand (counts as a transport failure).
std::optional<ConsultaAnswer> parseConsultaAnswer(const std::string& soapXml);

// AEAT states a stored record as "Correcta"/"AceptadaConErrores"; the book
// and the terminal use the submission words "Correcto"/"AceptadoConErrores".
std::string estadoLibroDesdeConsulta(const std::string& estadoAeat);

}  // namespace aeat
