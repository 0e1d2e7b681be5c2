#include <gtest/gtest.h>

#include "alta_request.h"
#include "bridge/consulta_answer.h"
#include "bridge/consulta_xml.h"
#include "bridge/registro_xml.h"
#include "test_support.h"
#include "bridge/xml_util.h"

using namespace aeat;
using namespace std::chrono_literals;
using nlohmann::json;
using Kind = InvoiceService::AltaResult::Kind;

namespace {

AltaInvoice invoice(const std::string& serie, const std::string& nif = "B12345674", double total = 12.10) {
  return std::get<AltaInvoice>(parseAltaRequest(test::altaRequest(serie, nif, total, total / 1.21, total - total / 1.21)));
}

// The installation data this bar's terminals declare to AEAT.
SistemaInformatico barSistema(const std::string& numeroInstalacion) {
  SistemaInformatico sistema;
  sistema.nombreRazon = "Bar El Velmor SL";
  sistema.nif = "B12345674";
  sistema.numeroInstalacion = numeroInstalacion;
  return sistema;
}

// Delivers a record to the simulated AEAT behind the bridge's back, as if the
// answer had been lost on the way: the book learns nothing. Returns the HTTP status.
int sendStraightToAeat(test::Bridge& bridge, const RegistroAlta& registro) {
  int status = 0;
  bridge.simulator.handle(buildRegFactuSoap({"Bar El Velmor SL", "B12345674"}, {registro}), &status);
  return status;
}

// The body element of a SOAP answer, validated against one of AEAT's schemas.
bool answerIsValid(const std::string& soap, const std::string& xsd, std::string* error) {
  SchemaValidator schema(test::schemaDir(), xsd);
  XmlDoc doc = parseXml(soap);
  xmlNode* body = soapBodyElement(doc.get());
  if (!body) {
    *error = "sin cuerpo SOAP";
    return false;
  }
  return schema.validateElement(body, error);
}

json consultar(test::Bridge& bridge, const json& query) {
  json answer = bridge.post("/api/facturas/consultar", query.dump());
  EXPECT_EQ(answer["success"], true) << answer.dump();
  return answer["data"];
}

}  // namespace

TEST(ConsultaXml, QueriesAreValidAgainstAeatSchemaAndBadOnesAreNot) {
  SchemaValidator schema(test::schemaDir(), "ConsultaLR.xsd");
  const Obligado bar{"Bar El Velmor & Cía <SL>", "B12345674"};
  struct Case {
    const char* name;
    ConsultaFiltro filtro;
    bool valid;
  } cases[] = {
      {"por número", {bar, "2025", "03", "VLM2025-000001", std::nullopt}, true},
      {"por periodo", {bar, "2025", "12", "", std::nullopt}, true},
      {"página siguiente", {bar, "2025", "03", "", IdFactura{"B12345674", "VLM2025-000100", "15-03-2025"}}, true},
      {"mes 13", {bar, "2025", "13", "", std::nullopt}, false},
      {"NIF corto", {{"Bar", "B1234567"}, "2025", "03", "", std::nullopt}, false},
      {"año de dos cifras", {bar, "25", "03", "", std::nullopt}, false},
  };
  for (const auto& c : cases) {
    const std::string xml = buildConsultaXml(c.filtro);
    std::string error;
    EXPECT_EQ(schema.validate(xml, &error), c.valid) << c.name << ": " << error << "\n" << xml;
  }
  const std::string byNumber = buildConsultaXml(cases[0].filtro);
  EXPECT_NE(byNumber.find("<sf:IDVersion>1.0</sf:IDVersion>"), std::string::npos);
  EXPECT_NE(byNumber.find("<con:NumSerieFactura>VLM2025-000001</con:NumSerieFactura>"), std::string::npos);
  EXPECT_NE(byNumber.find("Bar El Velmor &amp; Cía &lt;SL&gt;"), std::string::npos);  // escaped, not injected
  EXPECT_EQ(buildConsultaXml(cases[1].filtro).find("NumSerieFactura"), std::string::npos);
  // The SOAP form carries the same element in Body.
  XmlDoc soap = parseXml(buildConsultaSoap(cases[0].filtro));
  EXPECT_EQ(localName(soapBodyElement(soap.get())), "ConsultaFactuSistemaFacturacion");
}

TEST(ConsultaXml, ParsesAeatAnswersAndRefusesOthers) {
  EXPECT_FALSE(parseConsultaAnswer("no es xml"));
  EXPECT_FALSE(parseConsultaAnswer(soapEnvelope("<otra xmlns=\"urn:x\"/>")));
  auto fault = parseConsultaAnswer(soapFault("env:Server", "Codigo[103].Error interno"));
  ASSERT_TRUE(fault);
  EXPECT_TRUE(fault->isFault);
  EXPECT_EQ(fault->faultString, "Codigo[103].Error interno");
  // A ResultadoConsulta AEAT never gives is not an answer we trust.
  const std::string odd = std::string("<r:RespuestaConsultaFactuSistemaFacturacion xmlns:r=\"") + kNsRespuestaConsulta +
                          "\"><r:ResultadoConsulta>Quizas</r:ResultadoConsulta></r:RespuestaConsultaFactuSistemaFacturacion>";
  EXPECT_FALSE(parseConsultaAnswer(soapEnvelope(odd)));
}

TEST(AeatSimulatorQuery, AnswersFromAcceptedRecordsValidAgainstRespuestaConsultaLR) {
  test::TempDir dir;
  test::Bridge bridge(dir.path);
  auto first = bridge.service->registrar(invoice("VLM2025-000001"));
  auto second = bridge.service->registrar(invoice("VLM2025-000002", "B12345674", 45.50));
  ASSERT_EQ(second.record->estado, "Correcto");
  const Obligado bar{"Bar El Velmor SL", "B12345674"};

  int status = 0;
  std::string error;
  const std::string byNumber = bridge.simulator.handle(buildConsultaSoap({bar, "2025", "03", "VLM2025-000002", {}}), &status);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(answerIsValid(byNumber, "RespuestaConsultaLR.xsd", &error)) << error << "\n" << byNumber;
  auto parsed = parseConsultaAnswer(byNumber);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->resultado, "ConDatos");
  ASSERT_EQ(parsed->registros.size(), 1u);
  const RegistroConsultado& held = parsed->registros[0];
  EXPECT_EQ(held.id.numSerieFactura, "VLM2025-000002");
  EXPECT_EQ(held.id.fechaExpedicionFactura, "15-03-2025");
  EXPECT_EQ(held.importeTotal, "45.50");
  EXPECT_EQ(held.huella, second.record->huella);
  EXPECT_EQ(held.estadoRegistro, "Correcta");
  EXPECT_EQ(held.idPeticion.size(), 20u);
  EXPECT_NE(byNumber.find(first.record->huella), std::string::npos);  // chained to the first record

  // Another month, and paging one record at a time: still valid answers.
  const std::string empty = bridge.simulator.handle(buildConsultaSoap({bar, "2025", "04", "", {}}), &status);
  EXPECT_TRUE(answerIsValid(empty, "RespuestaConsultaLR.xsd", &error)) << error;
  EXPECT_EQ(parseConsultaAnswer(empty)->resultado, "SinDatos");
  bridge.simulator.setQueryPageSize(1);
  const std::string page = bridge.simulator.handle(buildConsultaSoap({bar, "2025", "03", "", {}}), &status);
  EXPECT_TRUE(answerIsValid(page, "RespuestaConsultaLR.xsd", &error)) << error << "\n" << page;
  auto firstPage = parseConsultaAnswer(page);
  ASSERT_TRUE(firstPage->masPaginas);
  ASSERT_TRUE(firstPage->clavePaginacion);
  EXPECT_EQ(firstPage->clavePaginacion->numSerieFactura, "VLM2025-000001");
  auto secondPage =
      parseConsultaAnswer(bridge.simulator.handle(buildConsultaSoap({bar, "2025", "03", "", firstPage->clavePaginacion}), &status));
  ASSERT_EQ(secondPage->registros.size(), 1u);
  EXPECT_EQ(secondPage->registros[0].id.numSerieFactura, "VLM2025-000002");
  EXPECT_FALSE(secondPage->masPaginas);

  // A query that breaks the schema gets AEAT's SOAP fault.
  const std::string bad = bridge.simulator.handle(buildConsultaSoap({bar, "2025", "13", "", {}}), &status);
  EXPECT_EQ(status, 500);
  EXPECT_TRUE(parseConsultaAnswer(bad)->isFault);
}

TEST(ConsultarEndpoint, ByNumberFromAeatWhenReachableFromBookWhenNot) {
  test::TempDir dir;
  test::Bridge bridge(dir.path);
  auto accepted = bridge.service->registrar(invoice("VLM2025-000001"));
  ASSERT_EQ(accepted.record->estado, "Correcto");

  json fromAeat = consultar(bridge, {{"NumSerieFactura", "VLM2025-000001"}});
  EXPECT_EQ(fromAeat["origen"], "aeat");
  ASSERT_EQ(fromAeat["total"], 1);
  EXPECT_EQ(fromAeat["registros"][0]["Origen"], "aeat");
  EXPECT_EQ(fromAeat["registros"][0]["EstadoRegistro"], "Correcto");
  EXPECT_EQ(fromAeat["registros"][0]["CSV"], accepted.record->csv);  // the book keeps the submission's CSV
  EXPECT_EQ(fromAeat["registros"][0]["Huella"], accepted.record->huella);
  EXPECT_EQ(bridge.simulator.queries(), 1);
  EXPECT_FALSE(fromAeat.contains("aviso"));

  // AEAT down: the book answers, says why, and the breaker counts the failure.
  bridge.simulator.setOutage(true);
  json fromBook = consultar(bridge, {{"NumSerieFactura", "VLM2025-000001"}, {"IDEmisorFactura", "b12345674"}});
  EXPECT_EQ(fromBook["origen"], "libro");
  ASSERT_EQ(fromBook["total"], 1);
  EXPECT_EQ(fromBook["registros"][0]["EstadoRegistro"], "Correcto");
  EXPECT_EQ(fromBook["registros"][0]["CSV"], accepted.record->csv);
  EXPECT_NE(fromBook["aviso"].get<std::string>().find("HTTP 503"), std::string::npos) << fromBook.dump();
  EXPECT_EQ(bridge.breaker.snapshot().failures, 1);

  // Enough failures open the breaker: the book answers without asking AEAT.
  consultar(bridge, {{"NumSerieFactura", "VLM2025-000001"}});
  consultar(bridge, {{"NumSerieFactura", "VLM2025-000001"}});
  ASSERT_EQ(bridge.breaker.snapshot().state, "OPEN");
  const int asked = bridge.simulator.queries();
  bridge.simulator.setOutage(false);
  EXPECT_EQ(consultar(bridge, {{"NumSerieFactura", "VLM2025-000001"}})["origen"], "libro");
  EXPECT_EQ(bridge.simulator.queries(), asked);
  // After the pause a query is the trial that closes it again.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(consultar(bridge, {{"NumSerieFactura", "VLM2025-000001"}})["origen"], "aeat");
  EXPECT_EQ(bridge.breaker.snapshot().state, "CLOSED");

  // A number nobody registered: AEAT is not asked without an issuer and a period.
  json unknown = consultar(bridge, {{"NumSerieFactura", "VLM2025-999999"}});
  EXPECT_EQ(unknown["total"], 0);
  EXPECT_EQ(unknown["origen"], "libro");
}

TEST(ConsultarEndpoint, ByPeriodMergesAeatPagesWithRecordsOnlyTheBookHas) {
  test::TempDir dir;
  // AEAT asks for 30 s between submissions: the third record stays queued.
  test::Bridge bridge(dir.path, 300ms, 30);
  ASSERT_NE(bridge.service->registrar(invoice("VLM2025-000001")).kind, Kind::Invalid);
  ASSERT_EQ(test::settledState(bridge, "VLM2025-000001"), "Correcto");
  ASSERT_EQ(bridge.service->registrar(invoice("OTR2025-000001", "A58818501")).kind, Kind::Queued);
  bridge.simulator.setQueryPageSize(1);

  json march = consultar(bridge, {{"PeriodoImputacion", {{"Ejercicio", "2025"}, {"Periodo", "03"}}},
                                  {"IDEmisorFactura", "B12345674"}});
  EXPECT_EQ(march["origen"], "aeat");
  ASSERT_EQ(march["total"], 1);
  EXPECT_EQ(march["registros"][0]["NumSerieFactura"], "VLM2025-000001");

  // Whole year, every issuer the book knows: AEAT's record plus the queued one,
  // which AEAT does not hold yet (the terminal must not re-register it).
  json year = consultar(bridge, {{"Ejercicio", "2025"}});
  EXPECT_EQ(year["origen"], "aeat");
  ASSERT_EQ(year["total"], 2) << year.dump();
  EXPECT_EQ(year["registros"][0]["Origen"], "aeat");
  EXPECT_EQ(year["registros"][1]["Origen"], "libro");
  EXPECT_EQ(year["registros"][1]["NumSerieFactura"], "OTR2025-000001");
  EXPECT_EQ(year["registros"][1]["EstadoRegistro"], kEstadoPendiente);

  // Query by the queued number: AEAT has nothing, the book says it is queued.
  json queued = consultar(bridge, {{"NumSerieFactura", "OTR2025-000001"}});
  EXPECT_EQ(queued["origen"], "aeat");
  ASSERT_EQ(queued["total"], 1);
  EXPECT_EQ(queued["registros"][0]["EstadoRegistro"], kEstadoPendiente);

  // A second March record reaches AEAT but its answer does not reach the
  // book: AEAT returns both on two pages, and the book learns the state.
  const SistemaInformatico sistema = barSistema("1");
  auto stored = bridge.book.append("B12345674", [&](const std::optional<ChainLink>& previous) {
    RegistroAlta r = makeRegistroAlta(invoice("VLM2025-000002", "B12345674", 30.00), previous, sistema, nowWithOffset());
    return std::make_pair(r, std::string("<sin-enviar/>"));
  });
  int status = 0;
  ASSERT_EQ(sendStraightToAeat(bridge, registroFromJson(stored.registro)), 200);
  const int before = bridge.simulator.queries();
  json paged = consultar(bridge, {{"Ejercicio", "2025"}, {"Periodo", "03"}, {"IDEmisorFactura", "B12345674"}});
  ASSERT_EQ(paged["total"], 2) << paged.dump();
  EXPECT_EQ(bridge.simulator.queries() - before, 2);  // one record per page
  EXPECT_EQ(paged["registros"][1]["NumSerieFactura"], "VLM2025-000002");
  EXPECT_EQ(paged["registros"][1]["EstadoRegistro"], "Correcto");
  EXPECT_EQ(bridge.book.byId(stored.id)->estado, "Correcto");

  EXPECT_EQ(bridge.post("/api/facturas/consultar", R"({"Ejercicio":"2025","IDEmisorFactura":"B123"})", &status)["success"],
            false);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(bridge.post("/api/facturas/consultar", R"({"NumSerieFactura":"X","Periodo":"13","Ejercicio":"2025"})",
                        &status)["success"],
            false);
}

TEST(ConsultarEndpoint, RecordWhoseAnswerWasLostIsCorrectedFromAeat) {
  test::TempDir dir;
  // AEAT asks for 30 s between submissions: the sender stays idle after the first.
  test::Bridge bridge(dir.path, 300ms, 30);
  ASSERT_NE(bridge.service->registrar(invoice("VLM2025-000001")).kind, Kind::Invalid);
  ASSERT_EQ(test::settledState(bridge, "VLM2025-000001"), "Correcto");

  // The second record reached AEAT, but the answer never came back.
  const SistemaInformatico sistema = barSistema("1");
  auto sent = bridge.book.append("B12345674", [&](const std::optional<ChainLink>& previous) {
    RegistroAlta r = makeRegistroAlta(invoice("VLM2025-000002"), previous, sistema, nowWithOffset());
    return std::make_pair(r, std::string("<enviado/>"));
  });
  bridge.book.markAttempt({sent.id});
  ASSERT_EQ(sendStraightToAeat(bridge, registroFromJson(sent.registro)), 200);
  ASSERT_EQ(bridge.book.byId(sent.id)->estado, kEstadoPendiente);

  json answer = consultar(bridge, {{"NumSerieFactura", "VLM2025-000002"}});
  EXPECT_EQ(answer["origen"], "aeat");
  ASSERT_EQ(answer["total"], 1);
  EXPECT_EQ(answer["registros"][0]["EstadoRegistro"], "Correcto");
  EXPECT_EQ(answer["registros"][0]["Origen"], "aeat");
  EXPECT_EQ(answer["registros"][0]["Intentos"], 1);  // still the book's own record
  EXPECT_EQ(bridge.book.byId(sent.id)->estado, "Correcto");
  EXPECT_EQ(bridge.book.pendingCount(), 0);  // nothing left to resend
  // The terminal's retry of the same number now gets the accepted record.
  auto retry = bridge.service->registrar(invoice("VLM2025-000002"));
  ASSERT_EQ(retry.kind, Kind::Answered);
  EXPECT_EQ(retry.record->id, sent.id);
}

TEST(ConsultarEndpoint, DifferentRecordUnderTheSameNumberDoesNotTakeAeatsState) {
  test::TempDir dir;
  test::Bridge bridge(dir.path, 300ms, 30);
  ASSERT_NE(bridge.service->registrar(invoice("VLM2025-000001")).kind, Kind::Invalid);
  ASSERT_EQ(test::settledState(bridge, "VLM2025-000001"), "Correcto");
  // AEAT holds VLM2025-000002 from elsewhere (another till); the book's own
  // record under that number is a different one, still queued.
  const SistemaInformatico sistema = barSistema("2");
  RegistroAlta foreign = makeRegistroAlta(invoice("VLM2025-000002", "B12345674", 99.00), std::nullopt, sistema,
                                          nowWithOffset());
  sendStraightToAeat(bridge, foreign);
  auto ours = bridge.book.append("B12345674", [&](const std::optional<ChainLink>& previous) {
    return std::make_pair(makeRegistroAlta(invoice("VLM2025-000002"), previous, sistema, nowWithOffset()),
                          std::string("<x/>"));
  });

  json answer = consultar(bridge, {{"NumSerieFactura", "VLM2025-000002"}});
  EXPECT_EQ(answer["origen"], "aeat");
  ASSERT_EQ(answer["total"], 2) << answer.dump();
  EXPECT_EQ(answer["registros"][0]["Origen"], "aeat");
  EXPECT_EQ(answer["registros"][0]["ImporteTotal"], "99.00");
  EXPECT_EQ(answer["registros"][1]["Origen"], "libro");
  EXPECT_EQ(answer["registros"][1]["EstadoRegistro"], kEstadoPendiente);
  EXPECT_EQ(bridge.book.byId(ours.id)->estado, kEstadoPendiente);
}

TEST(SaleGuard, RetryOfAQueuedOrAcceptedSaleUnderANewNumberIsRefused) {
  test::TempDir dir;
  test::Bridge bridge(dir.path, 300ms);
  bridge.simulator.setOutage(true);
  json sale = test::altaRequest("VLM2025-000001");
  auto first = bridge.service->registrar(std::get<AltaInvoice>(parseAltaRequest(sale)));
  ASSERT_EQ(first.kind, Kind::Queued);

  // Same sale (same order in the description, same total), new number.
  json retry = sale;
  retry["RegistroFactura"][0]["IDFactura"]["NumSerieFactura"] = "VLM2025-000002";
  int status = 0;
  json refused = bridge.post("/api/facturas/alta", retry.dump(), &status);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(refused["success"], false);
  const std::string message = refused["error"]["message"];
  EXPECT_NE(message.find("VLM2025-000001"), std::string::npos) << message;
  EXPECT_NE(message.find("en cola"), std::string::npos) << message;
  EXPECT_FALSE(bridge.book.latestBySerie("VLM2025-000002"));

  bridge.simulator.setOutage(false);
  ASSERT_TRUE(test::waitUntil([&] { return bridge.book.pendingCount() == 0; }));
  refused = bridge.post("/api/facturas/alta", retry.dump(), &status);
  EXPECT_EQ(status, 409);
  EXPECT_NE(refused["error"]["message"].get<std::string>().find(bridge.book.latestBySerie("VLM2025-000001")->csv),
            std::string::npos);

  // Another order with the same total, or a custom description: registered.
  json otherOrder = retry;
  otherOrder["RegistroFactura"][0]["DescripcionOperacion"] = "Venta TPV - Pedido #1710000000999";
  EXPECT_EQ(bridge.post("/api/facturas/alta", otherOrder.dump(), &status)["success"], true);
  json custom = sale;
  custom["RegistroFactura"][0]["DescripcionOperacion"] = "Servicio de bar";
  custom["RegistroFactura"][0]["IDFactura"]["NumSerieFactura"] = "VLM2025-000003";
  ASSERT_EQ(bridge.post("/api/facturas/alta", custom.dump(), &status)["success"], true);
  custom["RegistroFactura"][0]["IDFactura"]["NumSerieFactura"] = "VLM2025-000004";
  EXPECT_EQ(bridge.post("/api/facturas/alta", custom.dump(), &status)["success"], true);
}
