#pragma once
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

namespace aeat {

inline constexpr const char* kNsSuministroLR =
    "https://www2.agenciatributaria.gob.es/static_files/common/internet/dep/aplicaciones/es/aeat/tike/cont/ws/SuministroLR.xsd";
inline constexpr const char* kNsSuministroInfo =
    "https://www2.agenciatributaria.gob.es/static_files/common/internet/dep/aplicaciones/es/aeat/tike/cont/ws/SuministroInformacion.xsd";
inline constexpr const char* kNsRespuesta =
    "https://www2.agenciatributaria.gob.es/static_files/common/internet/dep/aplicaciones/es/aeat/tike/cont/ws/RespuestaSuministro.xsd";
inline constexpr const char* kNsConsultaLR =
    "https://www2.agenciatributaria.gob.es/static_files/common/internet/dep/aplicaciones/es/aeat/tike/cont/ws/ConsultaLR.xsd";
inline constexpr const char* kNsRespuestaConsulta =
    "https://www2.agenciatributaria.gob.es/static_files/common/internet/dep/aplicaciones/es/aeat/tike/cont/ws/RespuestaConsultaLR.xsd";
inline constexpr const char* kNsSoapEnv = "http://schemas.xmlsoap.org/soap/envelope/";

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Parses without network access and without expanding external entities.
XmlDoc parseXml(const std::string& text);

std::string localName(const xmlNode* node);
xmlNode* firstChild(const xmlNode* parent, const char* name);
std::vector<xmlNode*> children(const xmlNode* parent, const char* name);
xmlNode* findDescendant(const xmlNode* node, const char* name);
std::string textOf(const xmlNode* node);
std::string childText(const xmlNode* parent, const char* name);

// Adds <prefix:name>text</prefix:name> under parent.
xmlNode* addText(xmlNode* parent, xmlNs* ns, const char* name, const std::string& text);

std::string serializeNode(xmlDoc* doc, xmlNode* node);
std::string serializeDoc(xmlDoc* doc);

// SOAP 1.1 envelope around one body element; body must carry its own xmlns.
std::string soapEnvelope(const std::string& bodyElementXml);
std::string soapFault(const std::string& faultCode, const std::string& faultString);
// First element inside Envelope/Body, or null.
xmlNode* soapBodyElement(xmlDoc* doc);

}  // namespace aeat
