#include "bridge/consulta_answer.h"

#include "bridge/xml_util.h"

namespace aeat {

namespace {

IdFactura readId(const xmlNode* node) {
  return {childText(node, "IDEmisorFactura"), childText(node, "NumSerieFactura"),
          childText(node, "FechaExpedicionFactura")};
}

}  // namespace

std::string estadoLibroDesdeConsulta(const std::string& estadoAeat) {
  if (estadoAeat == "Correcta") return "Correcto";
  if (estadoAeat == "AceptadaConErrores") return "AceptadoConErrores";
  return estadoAeat;  // "Anulada" stays as AEAT says it
}

std::optional<ConsultaAnswer> parseConsultaAnswer(const std::string& soapXml) {
  XmlDoc doc = parseXml(soapXml);
  xmlNode* body = soapBodyElement(doc.get());
  if (!body) return std::nullopt;
  ConsultaAnswer answer;
  if (localName(body) == "Fault") {
    answer.isFault = true;
    answer.faultString = childText(body, "faultstring");
    return answer;
  }
  if (localName(body) != "RespuestaConsultaFactuSistemaFacturacion") return std::nullopt;
  answer.resultado = childText(body, "ResultadoConsulta");
  if (answer.resultado != "ConDatos" && answer.resultado != "SinDatos") return std::nullopt;
  answer.masPaginas = childText(body, "IndicadorPaginacion") == "S";
  if (xmlNode* clave = firstChild(body, "ClavePaginacion")) answer.clavePaginacion = readId(clave);

  for (xmlNode* item : children(body, "RegistroRespuestaConsultaFactuSistemaFacturacion")) {
    RegistroConsultado r;
    r.id = readId(firstChild(item, "IDFactura"));
    xmlNode* datos = firstChild(item, "DatosRegistroFacturacion");
    r.tipoFactura = childText(datos, "TipoFactura");
    r.cuotaTotal = childText(datos, "CuotaTotal");
    r.importeTotal = childText(datos, "ImporteTotal");
    r.huella = childText(datos, "Huella");
    xmlNode* presentacion = firstChild(item, "DatosPresentacion");
    r.idPeticion = childText(presentacion, "IdPeticion");
    r.timestampPresentacion = childText(presentacion, "TimestampPresentacion");
    xmlNode* estado = firstChild(item, "EstadoRegistro");
    r.estadoRegistro = childText(estado, "EstadoRegistro");
    r.codigoErrorRegistro = childText(estado, "CodigoErrorRegistro");
    r.descripcionErrorRegistro = childText(estado, "DescripcionErrorRegistro");
    r.timestampUltimaModificacion = childText(estado, "TimestampUltimaModificacion");
    if (r.id.numSerieFactura.empty() || r.estadoRegistro.empty()) return std::nullopt;  // not a usable answer
    answer.registros.push_back(std::move(r));
  }
  return answer;
}

}  // namespace aeat
