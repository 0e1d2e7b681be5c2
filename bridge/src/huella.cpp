#include "bridge/huella.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "bridge/nif.h"

namespace aeat {

std::string huellaInput(const HuellaFields& f) {
  return "IDEmisorFactura=" + trimmed(f.idEmisorFactura) +
         "&NumSerieFactura=" + trimmed(f.numSerieFactura) +
         "&FechaExpedicionFactura=" + trimmed(f.fechaExpedicionFactura) +
         "&TipoFactura=" + trimmed(f.tipoFactura) +
         "&CuotaTotal=" + trimmed(f.cuotaTotal) +
         "&ImporteTotal=" + trimmed(f.importeTotal) +
         "&Huella=" + trimmed(f.huellaAnterior) +
         "&FechaHoraHusoGenRegistro=" + trimmed(f.fechaHoraHusoGenRegistro);
}

std::string sha256UpperHex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 no disponible");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string computeHuella(const HuellaFields& fields) { return sha256UpperHex(huellaInput(fields)); }

std::string huellaAnulacionInput(const HuellaAnulacionFields& f) {
  return "IDEmisorFacturaAnulada=" + trimmed(f.idEmisorFacturaAnulada) +
         "&NumSerieFacturaAnulada=" + trimmed(f.numSerieFacturaAnulada) +
         "&FechaExpedicionFacturaAnulada=" + trimmed(f.fechaExpedicionFacturaAnulada) +
         "&Huella=" + trimmed(f.huellaAnterior) +
         "&FechaHoraHusoGenRegistro=" + trimmed(f.fechaHoraHusoGenRegistro);
}

std::string computeHuellaAnulacion(const HuellaAnulacionFields& fields) {
  return sha256UpperHex(huellaAnulacionInput(fields));
}

}  // namespace aeat
