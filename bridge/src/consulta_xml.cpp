#include "bridge/consulta_xml.h"

#include "bridge/xml_util.h"

namespace aeat {

namespace {

XmlDoc buildDoc(const ConsultaFiltro& f) {
  XmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
  xmlNode* root = xmlNewNode(nullptr, BAD_CAST "ConsultaFactuSistemaFacturacion");
  xmlNs* con = xmlNewNs(root, BAD_CAST kNsConsultaLR, BAD_CAST "con");
  xmlNs* sf = xmlNewNs(root, BAD_CAST kNsSuministroInfo, BAD_CAST "sf");
  xmlSetNs(root, con);
  xmlDocSetRootElement(doc.get(), root);

  xmlNode* cabecera = xmlNewChild(root, con, BAD_CAST "Cabecera", nullptr);
  addText(cabecera, sf, "IDVersion", "1.0");
  xmlNode* obligado = xmlNewChild(cabecera, sf, BAD_CAST "ObligadoEmision", nullptr);
  addText(obligado, sf, "NombreRazon", f.obligado.nombreRazon);
  addText(obligado, sf, "NIF", f.obligado.nif);

  xmlNode* filtro = xmlNewChild(root, con, BAD_CAST "FiltroConsulta", nullptr);
  xmlNode* periodo = xmlNewChild(filtro, con, BAD_CAST "PeriodoImputacion", nullptr);
  addText(periodo, sf, "Ejercicio", f.ejercicio);
  addText(periodo, sf, "Periodo", f.periodo);
  if (!f.numSerieFactura.empty()) addText(filtro, con, "NumSerieFactura", f.numSerieFactura);
  if (f.clavePaginacion) {
    xmlNode* clave = xmlNewChild(filtro, con, BAD_CAST "ClavePaginacion", nullptr);
    addText(clave, sf, "IDEmisorFactura", f.clavePaginacion->idEmisorFactura);
    addText(clave, sf, "NumSerieFactura", f.clavePaginacion->numSerieFactura);
    addText(clave, sf, "FechaExpedicionFactura", f.clavePaginacion->fechaExpedicionFactura);
  }
  return doc;
}

}  // namespace

std::string buildConsultaXml(const ConsultaFiltro& filtro) {
  XmlDoc doc = buildDoc(filtro);
  return serializeDoc(doc.get());
}

std::string buildConsultaSoap(const ConsultaFiltro& filtro) {
  XmlDoc doc = buildDoc(filtro);
  return soapEnvelope(serializeNode(doc.get(), xmlDocGetRootElement(doc.get())));
}

}  // namespace aeat
