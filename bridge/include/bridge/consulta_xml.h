#pragma once
#include <optional>
#include <string>

#include "bridge/registro_xml.h"

namespace aeat {

// Identifies one invoice at AEAT; used as the paging key of a query.
struct IdFactura {
  std::string idEmisorFactura;
  std::string numSerieFactura;
  std::string fechaExpedicionFactura;  // dd-mm-yyyy
};

// What ConsultaFactuSistemaFacturacion asks for: one issuer's records of one
// month, optionally only one series number, optionally from a paging key on.
struct ConsultaFiltro {
  Obligado obligado;
  std::string ejercicio;  // yyyy
  std::string periodo;    // 01-12 (AEAT has no whole-year query)
  std::string numSerieFactura;
  std::optional<IdFactura> clavePaginacion;
};

// <sfLRC:ConsultaFactuSistemaFacturacion> as a standalone XML document.
std::string buildConsultaXml(const ConsultaFiltro& filtro);

// The same query in a SOAP 1.1 envelope, ready to POST.
std::string buildConsultaSoap(const ConsultaFiltro& filtro);

}  // namespace aeat
