#pragma once
#include <filesystem>
#include <string>

#include <libxml/tree.h>

struct _xmlSchema;

namespace aeat {

// Validates documents against one of AEAT's XSD files, offline: the remote
// xmldsig import is resolved through the catalog.xml kept with the schemas.
class SchemaValidator {
 public:
  // rootXsd: e.g. "SuministroLR.xsd". Throws std::runtime_error when the
  // schema files are missing or broken.
  SchemaValidator(const std::filesystem::path& schemaDir, const std::string& rootXsd);
  ~SchemaValidator();
  SchemaValidator(const SchemaValidator&) = delete;
  SchemaValidator& operator=(const SchemaValidator&) = delete;

  // True when valid; otherwise error holds libxml2's first messages.
  bool validate(const std::string& xml, std::string* error = nullptr) const;
  bool validateElement(xmlNode* element, std::string* error = nullptr) const;

 private:
  _xmlSchema* schema_ = nullptr;
};

}  // namespace aeat
