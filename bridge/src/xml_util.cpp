#include "bridge/xml_util.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include <cstring>

namespace aeat {

XmlDoc parseXml(const std::string& text) {
  if (text.size() > 64 * 1024 * 1024) return nullptr;
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "input.xml", "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string localName(const xmlNode* node) {
  return node && node->name ? reinterpret_cast<const char*>(node->name) : "";
}

xmlNode* firstChild(const xmlNode* parent, const char* name) {
  if (!parent) return nullptr;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && (!name || localName(c) == name)) return c;
  return nullptr;
}

std::vector<xmlNode*> children(const xmlNode* parent, const char* name) {
  std::vector<xmlNode*> out;
  if (!parent) return out;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && localName(c) == name) out.push_back(c);
  return out;
}

xmlNode* findDescendant(const xmlNode* node, const char* name) {
  if (!node) return nullptr;
  for (xmlNode* c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (localName(c) == name) return c;
    if (xmlNode* deeper = findDescendant(c, name)) return deeper;
  }
  return nullptr;
}

std::string textOf(const xmlNode* node) {
  if (!node) return "";
  xmlChar* content = xmlNodeGetContent(node);
  std::string out = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return out;
}

std::string childText(const xmlNode* parent, const char* name) { return textOf(firstChild(parent, name)); }

xmlNode* addText(xmlNode* parent, xmlNs* ns, const char* name, const std::string& text) {
  // xmlNewTextChild escapes markup characters in text.
  return xmlNewTextChild(parent, ns, BAD_CAST name, BAD_CAST text.c_str());
}

std::string serializeNode(xmlDoc* doc, xmlNode* node) {
  xmlBuffer* buffer = xmlBufferCreate();
  xmlNodeDump(buffer, doc, node, 0, 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  return out;
}

std::string serializeDoc(xmlDoc* doc) {
  xmlChar* memory = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &memory, &size, "UTF-8");
  std::string out(reinterpret_cast<const char*>(memory), size);
  xmlFree(memory);
  return out;
}

std::string soapEnvelope(const std::string& bodyElementXml) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + "<soapenv:Envelope xmlns:soapenv=\"" +
         kNsSoapEnv + "\"><soapenv:Header/><soapenv:Body>" + bodyElementXml + "</soapenv:Body></soapenv:Envelope>";
}

std::string soapFault(const std::string& faultCode, const std::string& faultString) {
  XmlDoc doc(xmlNewDoc(BAD_CAST "1.0"));
  xmlNode* fault = xmlNewNode(nullptr, BAD_CAST "Fault");
  xmlNs* ns = xmlNewNs(fault, BAD_CAST kNsSoapEnv, BAD_CAST "env");
  xmlSetNs(fault, ns);
  xmlDocSetRootElement(doc.get(), fault);
  addText(fault, nullptr, "faultcode", faultCode);
  addText(fault, nullptr, "faultstring", faultString);
  return soapEnvelope(serializeNode(doc.get(), fault));
}

xmlNode* soapBodyElement(xmlDoc* doc) {
  xmlNode* envelope = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!envelope || localName(envelope) != "Envelope") return nullptr;
  return firstChild(firstChild(envelope, "Body"), nullptr);
}

}  // namespace aeat
