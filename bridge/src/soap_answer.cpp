#include "soap_answer.h"

#include "bridge/xml_util.h"

namespace aeat {

std::optional<SubmissionAnswer> parseSubmissionAnswer(const std::string& soapXml) {
  XmlDoc doc = parseXml(soapXml);
  xmlNode* body = soapBodyElement(doc.get());
  if (!body) return std::nullopt;
  SubmissionAnswer answer;
  if (localName(body) == "Fault") {
    answer.isFault = true;
    answer.faultCode = childText(body, "faultcode");
    answer.faultString = childText(body, "faultstring");
    return answer;
  }
  if (localName(body) != "RespuestaRegFactuSistemaFacturacion") return std::nullopt;
  answer.csv = childText(body, "CSV");
  answer.estadoEnvio = childText(body, "EstadoEnvio");
  if (answer.estadoEnvio.empty()) return std::nullopt;
  const std::string wait = childText(body, "TiempoEsperaEnvio");
  if (!wait.empty() && wait.size() <= 4 && wait.find_first_not_of("0123456789") == std::string::npos)
    answer.tiempoEsperaEnvio = std::stoi(wait);
  for (xmlNode* linea : children(body, "RespuestaLinea")) {
    LineAnswer line;
    xmlNode* id = firstChild(linea, "IDFactura");
    line.idEmisorFactura = childText(id, "IDEmisorFactura");
    line.numSerieFactura = childText(id, "NumSerieFactura");
    line.fechaExpedicionFactura = childText(id, "FechaExpedicionFactura");
    line.tipoOperacion = childText(firstChild(linea, "Operacion"), "TipoOperacion");
    line.estadoRegistro = childText(linea, "EstadoRegistro");
    line.codigoErrorRegistro = childText(linea, "CodigoErrorRegistro");
    line.descripcionErrorRegistro = childText(linea, "DescripcionErrorRegistro");
    line.estadoRegistroDuplicado = childText(firstChild(linea, "RegistroDuplicado"), "EstadoRegistroDuplicado");
    answer.lines.push_back(std::move(line));
  }
  return answer;
}

}  // namespace aeat
