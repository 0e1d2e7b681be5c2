#pragma once
#include <string>

namespace aeat {

// The fields AEAT chains an alta record's fingerprint over, as they appear
// in the XML (amounts already formatted, dates as sent).
struct HuellaFields {
  std::string idEmisorFactura;
  std::string numSerieFactura;
  std::string fechaExpedicionFactura;  // dd-mm-yyyy
  std::string tipoFactura;
  std::string cuotaTotal;
  std::string importeTotal;
  std::string huellaAnterior;  // empty for the issuer's first record
  std::string fechaHoraHusoGenRegistro;
};

// The exact text that is hashed.
std::string huellaInput(const HuellaFields& fields);

// SHA-256 of huellaInput, 64 upper-case hex characters.
std::string computeHuella(const HuellaFields& fields);

// The fields a cancellation record (RegistroAnulacion) is chained over.
struct HuellaAnulacionFields {
  std::string idEmisorFacturaAnulada;
  std::string numSerieFacturaAnulada;
  std::string fechaExpedicionFacturaAnulada;  // dd-mm-yyyy
  std::string huellaAnterior;
  std::string fechaHoraHusoGenRegistro;
};

std::string huellaAnulacionInput(const HuellaAnulacionFields& fields);
std::string computeHuellaAnulacion(const HuellaAnulacionFields& fields);

std::string sha256UpperHex(const std::string& text);

}  // namespace aeat
