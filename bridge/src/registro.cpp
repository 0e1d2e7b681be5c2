#include "registro.h"

#include <ctime>

#include "amounts.h"
#include "huella.h"

namespace aeat {

using nlohmann::json;

std::int64_t AltaInvoice::cuotaTotalCents() const {
  std::int64_t total = 0;
  for (const auto& line : desglose) total += line.cuotaCents;
  return total;
}

json toJson(const RegistroAlta& r) {
  const auto& inv = r.invoice;
  json lines = json::array();
  for (const auto& l : inv.desglose)
    lines.push_back({{"impuesto", l.impuesto}, {"claveRegimen", l.claveRegimen}, {"calificacion", l.calificacion},
                     {"tipoCentesimas", l.tipoCentesimas}, {"baseCents", l.baseCents}, {"cuotaCents", l.cuotaCents}});
  json j = {
      {"invoice",
       {{"obligadoNombreRazon", inv.obligadoNombreRazon}, {"obligadoNif", inv.obligadoNif},
        {"idEmisorFactura", inv.idEmisorFactura}, {"numSerieFactura", inv.numSerieFactura},
        {"fechaExpedicion", inv.fechaExpedicion}, {"nombreRazonEmisor", inv.nombreRazonEmisor},
        {"tipoFactura", inv.tipoFactura}, {"descripcionOperacion", inv.descripcionOperacion},
        {"desglose", lines}, {"importeTotalCents", inv.importeTotalCents}}},
      {"sistema",
       {{"nombreRazon", r.sistema.nombreRazon}, {"nif", r.sistema.nif}, {"nombreSistema", r.sistema.nombreSistema},
        {"idSistema", r.sistema.idSistema}, {"version", r.sistema.version},
        {"numeroInstalacion", r.sistema.numeroInstalacion}, {"soloVerifactu", r.sistema.soloVerifactu},
        {"multiOT", r.sistema.multiOT}, {"indicadorMultiplesOT", r.sistema.indicadorMultiplesOT}}},
      {"fechaHoraHusoGenRegistro", r.fechaHoraHusoGenRegistro},
      {"huella", r.huella},
  };
  if (r.anterior)
    j["anterior"] = {{"idEmisorFactura", r.anterior->idEmisorFactura},
                     {"numSerieFactura", r.anterior->numSerieFactura},
                     {"fechaExpedicionFactura", r.anterior->fechaExpedicionFactura},
                     {"huella", r.anterior->huella}};
  return j;
}

RegistroAlta registroFromJson(const json& j) {
  RegistroAlta r;
  const json& inv = j.at("invoice");
  r.invoice.obligadoNombreRazon = inv.at("obligadoNombreRazon");
  r.invoice.obligadoNif = inv.at("obligadoNif");
  r.invoice.idEmisorFactura = inv.at("idEmisorFactura");
  r.invoice.numSerieFactura = inv.at("numSerieFactura");
  r.invoice.fechaExpedicion = inv.at("fechaExpedicion");
  r.invoice.nombreRazonEmisor = inv.at("nombreRazonEmisor");
  r.invoice.tipoFactura = inv.at("tipoFactura");
  r.invoice.descripcionOperacion = inv.at("descripcionOperacion");
  r.invoice.importeTotalCents = inv.at("importeTotalCents");
  for (const auto& l : inv.at("desglose"))
    r.invoice.desglose.push_back({l.at("impuesto"), l.at("claveRegimen"), l.at("calificacion"),
                                  l.at("tipoCentesimas"), l.at("baseCents"), l.at("cuotaCents")});
  const json& s = j.at("sistema");
  r.sistema = {s.at("nombreRazon"), s.at("nif"), s.at("nombreSistema"), s.at("idSistema"), s.at("version"),
               s.at("numeroInstalacion"), s.at("soloVerifactu"), s.at("multiOT"), s.at("indicadorMultiplesOT")};
  r.fechaHoraHusoGenRegistro = j.at("fechaHoraHusoGenRegistro");
  r.huella = j.at("huella");
  if (j.contains("anterior")) {
    const json& a = j.at("anterior");
    r.anterior = ChainLink{a.at("idEmisorFactura"), a.at("numSerieFactura"), a.at("fechaExpedicionFactura"),
                           a.at("huella")};
  }
  return r;
}

RegistroAlta makeRegistroAlta(const AltaInvoice& invoice, const std::optional<ChainLink>& anterior,
                              const SistemaInformatico& sistema, const std::string& fechaHoraHuso) {
  RegistroAlta r{invoice, anterior, sistema, fechaHoraHuso, {}};
  r.huella = computeHuella({invoice.idEmisorFactura, invoice.numSerieFactura, invoice.fechaExpedicion,
                            invoice.tipoFactura, formatCents(invoice.cuotaTotalCents()),
                            formatCents(invoice.importeTotalCents), anterior ? anterior->huella : std::string{},
                            fechaHoraHuso});
  return r;
}

std::string nowWithOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  char zone[8];
  std::strftime(zone, sizeof zone, "%z", &local);  // +0100
  std::string offset(zone);
  if (offset.size() == 5) offset.insert(3, ":");
  else offset = "+00:00";
  return std::string(stamp) + offset;
}

}  // namespace aeat
