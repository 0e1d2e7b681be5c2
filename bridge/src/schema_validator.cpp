#include "bridge/schema_validator.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <mutex>
#include <stdexcept>

#include "bridge/xml_util.h"

namespace aeat {

namespace {

std::mutex gCatalogMutex;

void collectError(void* context, xmlError* error) {
  auto* out = static_cast<std::string*>(context);
  if (!error || !error->message || out->size() > 2000) return;
  if (!out->empty()) out->append("; ");
  std::string message = error->message;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  out->append(message);
}

}  // namespace

SchemaValidator::SchemaValidator(const std::filesystem::path& schemaDir, const std::string& rootXsd) {
  const auto catalog = schemaDir / "catalog.xml";
  const auto root = schemaDir / rootXsd;
  if (!std::filesystem::exists(root) || !std::filesystem::exists(catalog))
    throw std::runtime_error("No se encuentran los esquemas de AEAT en " + schemaDir.string());
  std::string errors;
  {
    std::lock_guard lock(gCatalogMutex);
    xmlInitParser();
    // The catalog is process-wide; loading the same file twice is harmless.
    xmlLoadCatalog(catalog.c_str());
    xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(root.c_str());
    xmlSchemaSetParserStructuredErrors(parser, collectError, &errors);
    schema_ = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
  }
  if (!schema_) throw std::runtime_error("No se pudo cargar el esquema " + rootXsd + ": " + errors);
}

SchemaValidator::~SchemaValidator() {
  if (schema_) xmlSchemaFree(schema_);
}

bool SchemaValidator::validateElement(xmlNode* element, std::string* error) const {
  std::string errors;
  xmlSchemaValidCtxt* ctxt = xmlSchemaNewValidCtxt(schema_);
  xmlSchemaSetValidStructuredErrors(ctxt, collectError, &errors);
  const int rc = xmlSchemaValidateOneElement(ctxt, element);
  xmlSchemaFreeValidCtxt(ctxt);
  if (rc != 0 && error) *error = errors.empty() ? "documento no válido" : errors;
  return rc == 0;
}

bool SchemaValidator::validate(const std::string& xml, std::string* error) const {
  XmlDoc doc = parseXml(xml);
  if (!doc) {
    if (error) *error = "XML mal formado";
    return false;
  }
  return validateElement(xmlDocGetRootElement(doc.get()), error);
}

}  // namespace aeat
