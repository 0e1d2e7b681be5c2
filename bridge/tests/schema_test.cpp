#include <gtest/gtest.h>

#include "aeat_simulator/aeat_simulator.h"
#include "bridge/registro_xml.h"
#include "bridge/schema_validator.h"
#include "test_support.h"
#include "bridge/xml_util.h"

using namespace aeat;

namespace {

RegistroAlta sampleRecord(const std::string& numSerie, const std::optional<ChainLink>& anterior) {
  AltaInvoice inv;
  inv.obligadoNombreRazon = inv.nombreRazonEmisor = "Bar El Velmor & Cía <SL>";
  inv.obligadoNif = inv.idEmisorFactura = "B12345674";
  inv.numSerieFactura = numSerie;
  inv.fechaExpedicion = "15-03-2025";
  inv.tipoFactura = "F2";
  inv.descripcionOperacion = "Venta de servicios de hostelería";
  inv.desglose = {{"01", "01", "S1", 1000, 4136, 414}, {"01", "01", "S1", 2100, 1000, 210}};
  inv.importeTotalCents = 5760;
  SistemaInformatico sistema;
  sistema.nombreRazon = "Bar El Velmor SL";
  sistema.nif = "B12345674";
  sistema.numeroInstalacion = "0001";
  return makeRegistroAlta(inv, anterior, sistema, "2025-03-15T13:45:00+01:00");
}

}  // namespace

TEST(Schema, GeneratedRecordsAreValidFirstAndChained) {
  SchemaValidator validator(test::schemaDir(), "SuministroLR.xsd");
  auto first = sampleRecord("VLM2025-000001", std::nullopt);
  auto second = sampleRecord("VLM2025-000002", ChainLink{"B12345674", "VLM2025-000001", "15-03-2025", first.huella});
  const Obligado ob{"Bar El Velmor SL", "B12345674"};
  for (const auto& xml : {buildRegFactuXml(ob, {first}), buildRegFactuXml(ob, {first, second})}) {
    std::string error;
    EXPECT_TRUE(validator.validate(xml, &error)) << error << "\n" << xml;
  }
  const std::string xml = buildRegFactuXml(ob, {second});
  EXPECT_NE(xml.find("<sf:Huella>" + first.huella + "</sf:Huella></sf:RegistroAnterior>"), std::string::npos);
  EXPECT_EQ(xml.find("PrimerRegistro"), std::string::npos);
  EXPECT_NE(buildRegFactuXml(ob, {first}).find("<sf:PrimerRegistro>S</sf:PrimerRegistro>"), std::string::npos);
  EXPECT_NE(xml.find("<sf:TipoImpositivo>10.00</sf:TipoImpositivo>"), std::string::npos);
  EXPECT_NE(xml.find("<sf:CuotaTotal>6.24</sf:CuotaTotal>"), std::string::npos);
  EXPECT_NE(xml.find("<sf:ImporteTotal>57.60</sf:ImporteTotal>"), std::string::npos);
  EXPECT_NE(xml.find("<sf:FechaHoraHusoGenRegistro>2025-03-15T13:45:00+01:00<"), std::string::npos);
  EXPECT_NE(xml.find("&amp; Cía &lt;SL&gt;"), std::string::npos);  // text is escaped, not injected
}

TEST(Schema, RefusesWhatAeatWouldRefuse) {
  SchemaValidator validator(test::schemaDir(), "SuministroLR.xsd");
  const Obligado ob{"Bar", "B12345674"};
  auto record = sampleRecord("VLM2025-000001", std::nullopt);
  record.invoice.tipoFactura = "X9";
  std::string error;
  EXPECT_FALSE(validator.validate(buildRegFactuXml(ob, {record}), &error));
  EXPECT_NE(error.find("TipoFactura"), std::string::npos) << error;

  record = sampleRecord(std::string(61, 'A'), std::nullopt);  // number longer than 60
  EXPECT_FALSE(validator.validate(buildRegFactuXml(ob, {record})));
  EXPECT_FALSE(validator.validate("<no-cerrado>"));
}

TEST(Schema, SimulatorAnswersWithAeatsResponseSchema) {
  AeatSimulator simulator(test::schemaDir(), 60);
  SchemaValidator answerSchema(test::schemaDir(), "RespuestaSuministro.xsd");
  auto first = sampleRecord("VLM2025-000001", std::nullopt);
  auto bad = sampleRecord("VLM2025-000002", ChainLink{"B12345674", "VLM2025-000001", "15-03-2025", first.huella});
  bad.huella = std::string(64, 'A');
  int status = 0;
  const std::string soap = simulator.handle(buildRegFactuSoap({"Bar El Velmor SL", "B12345674"}, {first, bad}), &status);
  EXPECT_EQ(status, 200);
  XmlDoc doc = parseXml(soap);
  xmlNode* body = soapBodyElement(doc.get());
  ASSERT_NE(body, nullptr) << soap;
  std::string error;
  EXPECT_TRUE(answerSchema.validateElement(body, &error)) << error << "\n" << soap;
  EXPECT_NE(soap.find("ParcialmenteCorrecto"), std::string::npos);
  EXPECT_NE(soap.find("AceptadoConErrores"), std::string::npos);

  // Not schema-valid: a SOAP fault, like AEAT's.
  const std::string fault = simulator.handle(soapEnvelope("<x:Otra xmlns:x=\"urn:x\"/>"), &status);
  EXPECT_EQ(status, 500);
  EXPECT_NE(fault.find("Fault"), std::string::npos);
}

TEST(Schema, CancellationsAreValidBesideAltasAndBrokenOnesAreNot) {
  SchemaValidator validator(test::schemaDir(), "SuministroLR.xsd");
  const Obligado ob{"Bar El Velmor SL", "B12345674"};
  auto alta = sampleRecord("VLM2025-000001", std::nullopt);
  alta.invoice.tipoFactura = "F1";
  alta.invoice.subsanacion = "S";
  alta.invoice.rechazoPrevio = "X";
  alta.invoice.destinatarios = {{"Cliente & Hijos SA", "A58818501"}};
  SistemaInformatico sistema;
  sistema.nombreRazon = "Bar El Velmor SL";
  sistema.nif = "B12345674";
  sistema.numeroInstalacion = "0001";
  auto anulacion = makeRegistroAnulacion({"Bar El Velmor SL", "B12345674", "B12345674", "VLM2025-000001", "15-03-2025"},
                                         ChainLink{"B12345674", "VLM2025-000001", "15-03-2025", alta.huella}, sistema,
                                         "2025-03-15T14:00:00+01:00");
  const std::string xml = buildRegFactuXml(ob, {alta, anulacion});
  std::string error;
  EXPECT_TRUE(validator.validate(xml, &error)) << error << "\n" << xml;
  EXPECT_NE(xml.find("<sf:NombreRazonEmisor>Bar El Velmor &amp; Cía &lt;SL&gt;</sf:NombreRazonEmisor><sf:Subsanacion>S"
                     "</sf:Subsanacion><sf:RechazoPrevio>X</sf:RechazoPrevio><sf:TipoFactura>F1"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<sf:Destinatarios><sf:IDDestinatario><sf:NombreRazon>Cliente &amp; Hijos SA</sf:NombreRazon>"
                     "<sf:NIF>A58818501</sf:NIF></sf:IDDestinatario></sf:Destinatarios>"),
            std::string::npos);
  EXPECT_NE(xml.find("<sf:NumSerieFacturaAnulada>VLM2025-000001</sf:NumSerieFacturaAnulada>"), std::string::npos);

  anulacion.huella += "0";  // 65 characters
  EXPECT_FALSE(validator.validate(buildRegFactuXml(ob, {anulacion}), &error));
  anulacion.huella.pop_back();
  anulacion.anulacion.numSerieFacturaAnulada = std::string(61, 'A');
  EXPECT_FALSE(validator.validate(buildRegFactuXml(ob, {anulacion})));
}
