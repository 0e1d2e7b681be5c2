#pragma once
#include <string>
#include <vector>

#include "bridge/registro.h"

namespace aeat {

struct Obligado {
  std::string nombreRazon;
  std::string nif;
};

// <sfLR:RegFactuSistemaFacturacion> with the header and the given records,
// serialized as a standalone XML document.
// Altas and anulaciones may be mixed, in chain order.
std::string buildRegFactuXml(const Obligado& obligado, const std::vector<Registro>& registros);

// The same request as a SOAP 1.1 envelope, ready to POST.
std::string buildRegFactuSoap(const Obligado& obligado, const std::vector<Registro>& registros);


}  // namespace aeat
