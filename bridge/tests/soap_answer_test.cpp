#include <gtest/gtest.h>

#include <mutex>

#include "alta_request.h"
#include "answer_mapping.h"
#include "bridge/invoice_service.h"
#include "soap_answer.h"
#include "test_support.h"
#include "bridge/xml_util.h"

using namespace aeat;
using nlohmann::json;

namespace {

// Answers every submission with a canned body, as AEAT would.
struct CannedTransport : SoapTransport {
  HttpResult answer;
  int posts = 0;
  HttpResult post(const std::string&, const std::string&) override {
    ++posts;
    return answer;
  }
  bool probe(const std::string&) override { return answer.reached; }
};

std::string aeatAnswer(const std::string& estadoEnvio, const std::string& estadoRegistro, const std::string& code,
                       const std::string& text, const std::string& csv, const std::string& numSerie) {
  std::string line = "<tikR:RespuestaLinea><tikR:IDFactura><tik:IDEmisorFactura>B12345674</tik:IDEmisorFactura>"
                     "<tik:NumSerieFactura>" + numSerie + "</tik:NumSerieFactura>"
                     "<tik:FechaExpedicionFactura>15-03-2025</tik:FechaExpedicionFactura></tikR:IDFactura>"
                     "<tikR:Operacion><tik:TipoOperacion>Alta</tik:TipoOperacion></tikR:Operacion>"
                     "<tikR:EstadoRegistro>" + estadoRegistro + "</tikR:EstadoRegistro>";
  if (!code.empty()) line += "<tikR:CodigoErrorRegistro>" + code + "</tikR:CodigoErrorRegistro>";
  if (!text.empty()) line += "<tikR:DescripcionErrorRegistro>" + text + "</tikR:DescripcionErrorRegistro>";
  line += "</tikR:RespuestaLinea>";
  return soapEnvelope(std::string("<tikR:RespuestaRegFactuSistemaFacturacion xmlns:tikR=\"") + kNsRespuesta +
                      "\" xmlns:tik=\"" + kNsSuministroInfo + "\">" + (csv.empty() ? "" : "<tikR:CSV>" + csv + "</tikR:CSV>") +
                      "<tikR:Cabecera><tik:ObligadoEmision><tik:NombreRazon>Bar</tik:NombreRazon><tik:NIF>B12345674"
                      "</tik:NIF></tik:ObligadoEmision></tikR:Cabecera><tikR:TiempoEsperaEnvio>0</tikR:TiempoEsperaEnvio>"
                      "<tikR:EstadoEnvio>" + estadoEnvio + "</tikR:EstadoEnvio>" + line +
                      "</tikR:RespuestaRegFactuSistemaFacturacion>");
}

}  // namespace

TEST(SoapAnswer, ReadsAeatAnswerAndFault) {
  auto answer = parseSubmissionAnswer(aeatAnswer("Correcto", "Correcto", "", "", "A-CSV-0000000001", "N1"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->csv, "A-CSV-0000000001");
  EXPECT_EQ(answer->tiempoEsperaEnvio, 0);
  ASSERT_EQ(answer->lines.size(), 1u);
  EXPECT_EQ(answer->lines[0].numSerieFactura, "N1");

  auto fault = parseSubmissionAnswer(soapFault("env:Server", "Codigo[103].Error interno"));
  ASSERT_TRUE(fault);
  EXPECT_TRUE(fault->isFault);
  EXPECT_EQ(fault->faultString, "Codigo[103].Error interno");
  EXPECT_FALSE(parseSubmissionAnswer("<html>proxy error</html>"));
  EXPECT_FALSE(parseSubmissionAnswer(""));
}

// Each answer AEAT can give ends up in the envelope the terminal reads.
TEST(SoapAnswer, EachAeatAnswerMapsToTheEnvelope) {
  struct Case {
    std::string estadoEnvio, estadoRegistro, code, text, csv;
    std::string expectState, expectCsv, expectCodigoEstado, expectError;
  };
  const Case cases[] = {
      {"Correcto", "Correcto", "", "", "CSV0000000000001", "Correcto", "CSV0000000000001", "Correcto", ""},
      {"ParcialmenteCorrecto", "AceptadoConErrores", "2000", "Huella incorrecta", "CSV0000000000002",
       "AceptadoConErrores", "CSV0000000000002", "2000", "Huella incorrecta"},
      {"Incorrecto", "Incorrecto", "4104", "NIF no identificado", "", "Incorrecto", "", "4104",
       "NIF no identificado"},
  };
  int n = 0;
  for (const auto& c : cases) {
    test::TempDir dir;
    RecordBook book(dir.path / "book.db");
    CircuitBreaker breaker(3, std::chrono::seconds(30));
    SchemaValidator schema(test::schemaDir(), "SuministroLR.xsd");
    CannedTransport transport;
    const std::string serie = "VLM2025-00000" + std::to_string(++n);
    transport.answer = {true, 200, aeatAnswer(c.estadoEnvio, c.estadoRegistro, c.code, c.text, c.csv, serie), ""};
    ServiceSettings settings;
    settings.endpoint = "https://aeat.invalid/";
    settings.holdTime = std::chrono::seconds(5);
    InvoiceService service(book, transport, breaker, schema, settings);
    service.start();
    auto result = service.registrar(std::get<AltaInvoice>(parseAltaRequest(test::altaRequest(serie))));
    ASSERT_EQ(result.kind, InvoiceService::AltaResult::Kind::Answered) << result.message;
    json data = altaData(*result.record);
    EXPECT_EQ(data["Resultado"]["EstadoEnvio"], c.expectState);
    EXPECT_EQ(data["RegistroFactura"][0]["CSV"], c.expectCsv);
    EXPECT_EQ(data["RegistroFactura"][0]["CodigoEstadoRegistro"], c.expectCodigoEstado);
    EXPECT_EQ(data["RegistroFactura"][0]["DescripcionErrorRegistro"], c.expectError);
    if (c.expectError.empty()) EXPECT_TRUE(data["errors"].empty());
    else EXPECT_EQ(data["errors"][0]["message"], c.expectError);
    EXPECT_EQ(breaker.snapshot().successes, 1);
  }
}

TEST(SoapAnswer, FaultsAndGarbageKeepTheRecordQueuedAndTripTheBreaker) {
  const HttpResult failures[] = {
      {true, 500, soapFault("env:Server", "Codigo[103].Error interno"), ""},
      {true, 502, "<html>Bad gateway</html>", ""},
      {false, 0, "", "Could not resolve host"},
  };
  for (const auto& failure : failures) {
    test::TempDir dir;
    RecordBook book(dir.path / "book.db");
    CircuitBreaker breaker(1, std::chrono::seconds(30));
    SchemaValidator schema(test::schemaDir(), "SuministroLR.xsd");
    CannedTransport transport;
    transport.answer = failure;
    ServiceSettings settings;
    settings.endpoint = "https://aeat.invalid/";
    settings.holdTime = std::chrono::milliseconds(300);
    InvoiceService service(book, transport, breaker, schema, settings);
    service.start();
    auto result = service.registrar(std::get<AltaInvoice>(parseAltaRequest(test::altaRequest())));
    EXPECT_EQ(result.kind, InvoiceService::AltaResult::Kind::Queued);
    EXPECT_NE(result.message.find("en cola"), std::string::npos);
    EXPECT_EQ(breaker.snapshot().state, "OPEN");
    auto stored = book.latestBySerie("VLM2025-000001");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->estado, kEstadoPendiente);
    EXPECT_FALSE(stored->ultimoError.empty());
    EXPECT_EQ(book.pendingCount(), 1);
  }
}
