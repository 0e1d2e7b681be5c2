#include "aeat_simulator.h"

#include <httplib.h>
#include <openssl/rand.h>

#include "huella.h"
#include "nif.h"
#include "registro.h"
#include "xml_util.h"

namespace aeat {

namespace {

constexpr const char* kPath = "/wlpl/TIKE-CONT/ws/SistemaFacturacion/VerifactuSOAP";

std::string randomCode(int length) {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
  std::string out;
  std::vector<unsigned char> raw(length);
  RAND_bytes(raw.data(), length);
  for (unsigned char b : raw) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

struct LineVerdict {
  std::string emisor, serie, fecha;
  std::string estado;  // Correcto / AceptadoConErrores / Incorrecto
  std::string codigo, descripcion;
  std::string duplicadoEstado, duplicadoPeticion;
};

}  // namespace

AeatSimulator::AeatSimulator(const std::filesystem::path& schemaDir, int tiempoEsperaEnvio)
    : schema_(schemaDir, "SuministroLR.xsd"), tiempoEsperaEnvio_(tiempoEsperaEnvio) {}

AeatSimulator::~AeatSimulator() { stop(); }

std::string AeatSimulator::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + kPath; }

void AeatSimulator::start() {
  server_ = std::make_unique<httplib::Server>();
  server_->set_payload_max_length(32 * 1024 * 1024);
  server_->Post(kPath, [this](const httplib::Request& req, httplib::Response& res) {
    if (outage_) {
      res.status = 503;
      res.set_content("Servicio no disponible", "text/plain");
      return;
    }
    int status = 200;
    std::string body = handle(req.body, &status);
    res.status = status;
    res.set_content(body, "text/xml; charset=utf-8");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("El simulador de AEAT no puede abrir un puerto local");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void AeatSimulator::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string AeatSimulator::handle(const std::string& soapRequest, int* status) {
  XmlDoc doc = parseXml(soapRequest);
  xmlNode* request = soapBodyElement(doc.get());
  if (!request || localName(request) != "RegFactuSistemaFacturacion") {
    *status = 500;
    return soapFault("env:Client", "Codigo[4100].Petición SOAP no reconocida.");
  }
  std::string schemaError;
  if (!schema_.validateElement(request, &schemaError)) {
    *status = 500;
    return soapFault("env:Client", "Codigo[4102].El XML no cumple el esquema. " + schemaError);
  }
  ++submissions_;

  xmlNode* obligado = firstChild(firstChild(request, "Cabecera"), "ObligadoEmision");
  const std::string headerNif = childText(obligado, "NIF");
  const std::string headerName = childText(obligado, "NombreRazon");
  const bool headerOk = isValidSpanishNif(headerNif);

  std::vector<LineVerdict> verdicts;
  {
    std::lock_guard lock(mutex_);
    for (xmlNode* registro : children(request, "RegistroFactura")) {
      xmlNode* alta = firstChild(registro, "RegistroAlta");
      if (!alta) continue;  // cancellations are not simulated
      xmlNode* id = firstChild(alta, "IDFactura");
      LineVerdict v{childText(id, "IDEmisorFactura"), childText(id, "NumSerieFactura"),
                    childText(id, "FechaExpedicionFactura"), "Correcto", "", "", "", ""};
      if (!headerOk || !isValidSpanishNif(v.emisor) || v.emisor != headerNif) {
        v.estado = "Incorrecto";
        v.codigo = "4104";
        v.descripcion = "Error en la cabecera: el valor del campo NIF del bloque ObligadoEmision no está identificado.";
        verdicts.push_back(v);
        continue;
      }
      const std::string key = v.emisor + "|" + v.serie + "|" + v.fecha;
      xmlNode* chain = firstChild(alta, "Encadenamiento");
      xmlNode* anterior = firstChild(chain, "RegistroAnterior");
      const std::string previousHuella = childText(anterior, "Huella");
      const std::string huella = childText(alta, "Huella");

      if (auto found = registered_.find(key); found != registered_.end()) {
        v.estado = "Incorrecto";
        v.codigo = "3000";
        v.descripcion = "Registro de facturación duplicado.";
        v.duplicadoEstado = found->second.estado;
        v.duplicadoPeticion = found->second.idPeticion;
      } else {
        const std::string expected =
            computeHuella({v.emisor, v.serie, v.fecha, childText(alta, "TipoFactura"), childText(alta, "CuotaTotal"),
                           childText(alta, "ImporteTotal"), previousHuella,
                           childText(alta, "FechaHoraHusoGenRegistro")});
        auto last = lastHuella_.find(v.emisor);
        if (expected != huella) {
          v.estado = "AceptadoConErrores";
          v.codigo = "2000";
          v.descripcion = "El cálculo de la huella suministrada es incorrecta.";
        } else if (last != lastHuella_.end() && last->second != previousHuella) {
          v.estado = "AceptadoConErrores";
          v.codigo = "2001";
          v.descripcion = "El encadenamiento no coincide con el último registro recibido de este emisor.";
        }
        registered_[key] = {v.estado == "Correcto" ? "Correcta" : "AceptadaConErrores", randomCode(20)};
      }
      lastHuella_[v.emisor] = huella;
      verdicts.push_back(v);
    }
  }

  std::size_t rejected = 0, clean = 0;
  for (const auto& v : verdicts) {
    if (v.estado == "Incorrecto") ++rejected;
    if (v.estado == "Correcto") ++clean;
  }
  const std::string estadoEnvio = clean == verdicts.size()      ? "Correcto"
                                  : rejected == verdicts.size() ? "Incorrecto"
                                                                : "ParcialmenteCorrecto";

  XmlDoc answer(xmlNewDoc(BAD_CAST "1.0"));
  xmlNode* root = xmlNewNode(nullptr, BAD_CAST "RespuestaRegFactuSistemaFacturacion");
  xmlNs* r = xmlNewNs(root, BAD_CAST kNsRespuesta, BAD_CAST "tikR");
  xmlNs* sf = xmlNewNs(root, BAD_CAST kNsSuministroInfo, BAD_CAST "tik");
  xmlSetNs(root, r);
  xmlDocSetRootElement(answer.get(), root);
  if (estadoEnvio != "Incorrecto") {
    addText(root, r, "CSV", randomCode(16));
    xmlNode* datos = xmlNewChild(root, r, BAD_CAST "DatosPresentacion", nullptr);
    addText(datos, sf, "NIFPresentador", headerNif);
    addText(datos, sf, "TimestampPresentacion", nowWithOffset());
  }
  xmlNode* cabecera = xmlNewChild(root, r, BAD_CAST "Cabecera", nullptr);
  xmlNode* ob = xmlNewChild(cabecera, sf, BAD_CAST "ObligadoEmision", nullptr);
  addText(ob, sf, "NombreRazon", headerName);
  addText(ob, sf, "NIF", headerNif);
  addText(root, r, "TiempoEsperaEnvio", std::to_string(tiempoEsperaEnvio_));
  addText(root, r, "EstadoEnvio", estadoEnvio);
  for (const auto& v : verdicts) {
    xmlNode* linea = xmlNewChild(root, r, BAD_CAST "RespuestaLinea", nullptr);
    xmlNode* id = xmlNewChild(linea, r, BAD_CAST "IDFactura", nullptr);
    addText(id, sf, "IDEmisorFactura", v.emisor);
    addText(id, sf, "NumSerieFactura", v.serie);
    addText(id, sf, "FechaExpedicionFactura", v.fecha);
    xmlNode* operacion = xmlNewChild(linea, r, BAD_CAST "Operacion", nullptr);
    addText(operacion, sf, "TipoOperacion", "Alta");
    addText(linea, r, "EstadoRegistro", v.estado);
    if (!v.codigo.empty()) addText(linea, r, "CodigoErrorRegistro", v.codigo);
    if (!v.descripcion.empty()) addText(linea, r, "DescripcionErrorRegistro", v.descripcion);
    if (!v.duplicadoEstado.empty()) {
      xmlNode* dup = xmlNewChild(linea, r, BAD_CAST "RegistroDuplicado", nullptr);
      addText(dup, sf, "IdPeticionRegistroDuplicado", v.duplicadoPeticion);
      addText(dup, sf, "EstadoRegistroDuplicado", v.duplicadoEstado);
    }
  }
  *status = 200;
  return soapEnvelope(serializeNode(answer.get(), root));
}

}  // namespace aeat
