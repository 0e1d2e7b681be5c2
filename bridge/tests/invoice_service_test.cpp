#include <gtest/gtest.h>

#include <future>

#include "alta_request.h"
#include "bridge/registro_xml.h"
#include "test_support.h"

using namespace aeat;
using namespace std::chrono_literals;
using Kind = InvoiceService::AltaResult::Kind;

namespace {

AltaInvoice invoice(const std::string& serie, const std::string& nif = "B12345674") {
  return std::get<AltaInvoice>(parseAltaRequest(test::altaRequest(serie, nif)));
}

}  // namespace

TEST(InvoiceService, ChainsRecordsPerIssuerAndAeatAcceptsTheChain) {
  test::TempDir dir;
  test::Bridge bridge(dir.path);
  auto first = bridge.service->registrar(invoice("VLM2025-000001"));
  auto other = bridge.service->registrar(invoice("OTR2025-000001", "A58818501"));
  auto second = bridge.service->registrar(invoice("VLM2025-000002"));
  for (const auto* r : {&first, &other, &second}) {
    ASSERT_EQ(r->kind, Kind::Answered) << r->message;
    EXPECT_EQ(r->record->estado, "Correcto") << r->record->descripcionError;
    EXPECT_EQ(r->record->csv.size(), 16u);
  }
  const auto firstJson = registroFromJson(first.record->registro);
  const auto secondJson = registroFromJson(second.record->registro);
  const auto otherJson = registroFromJson(other.record->registro);
  EXPECT_FALSE(firstJson.anterior);
  EXPECT_FALSE(otherJson.anterior);  // each issuer has its own chain
  ASSERT_TRUE(secondJson.anterior);
  EXPECT_EQ(secondJson.anterior->huella, first.record->huella);
  EXPECT_EQ(secondJson.anterior->numSerieFactura, "VLM2025-000001");
  EXPECT_EQ(secondJson.huella, second.record->huella);
  // The stored XML is the record as sent.
  EXPECT_NE(second.record->xml.find(first.record->huella), std::string::npos);
}

TEST(InvoiceService, AeatVerdictsForBadNifAndBrokenFingerprint) {
  test::TempDir dir;
  test::Bridge bridge(dir.path);
  // Nine characters, wrong control letter: the bridge lets it through, AEAT refuses.
  auto rejected = bridge.service->registrar(invoice("VLM2025-000001", "12345678A"));
  ASSERT_EQ(rejected.kind, Kind::Answered);
  EXPECT_EQ(rejected.record->estado, "Incorrecto");
  EXPECT_EQ(rejected.record->codigoError, "4104");
  EXPECT_TRUE(rejected.record->csv.empty());

  // A record whose fingerprint was tampered with after being written.
  auto good = bridge.service->registrar(invoice("VLM2025-000010"));
  ASSERT_EQ(good.record->estado, "Correcto");
  AltaInvoice tampered = invoice("VLM2025-000011");
  SistemaInformatico sistema;
  sistema.nombreRazon = "Bar";
  sistema.nif = "B12345674";
  RegistroAlta record = makeRegistroAlta(
      tampered, ChainLink{"B12345674", "VLM2025-000010", "15-03-2025", good.record->huella}, sistema, nowWithOffset());
  record.invoice.importeTotalCents += 100;  // amount changed, fingerprint not recomputed
  record.sistema.numeroInstalacion = "1";
  int status = 0;
  const std::string answer = bridge.simulator.handle(
      buildRegFactuSoap({"Bar", "B12345674"}, {record}), &status);
  EXPECT_EQ(status, 200);
  EXPECT_NE(answer.find("<tikR:EstadoRegistro>AceptadoConErrores</tikR:EstadoRegistro>"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<tikR:CodigoErrorRegistro>2000<"), std::string::npos);
}

TEST(InvoiceService, OutageQueuesRecordsAndSendsThemInOrderLater) {
  test::TempDir dir;
  test::Bridge bridge(dir.path, 300ms);
  bridge.simulator.setOutage(true);
  auto a = bridge.service->registrar(invoice("VLM2025-000001"));
  auto b = bridge.service->registrar(invoice("VLM2025-000002"));
  EXPECT_EQ(a.kind, Kind::Queued);
  EXPECT_EQ(b.kind, Kind::Queued);
  EXPECT_NE(a.message.find("VLM2025-000001"), std::string::npos);
  EXPECT_EQ(bridge.book.pendingCount(), 2);

  bridge.simulator.setOutage(false);
  ASSERT_TRUE(test::waitUntil([&] { return bridge.book.pendingCount() == 0; }));
  auto first = bridge.book.latestBySerie("VLM2025-000001");
  auto second = bridge.book.latestBySerie("VLM2025-000002");
  EXPECT_EQ(first->estado, "Correcto");
  // Sent in chain order in one submission: AEAT found the chain intact.
  EXPECT_EQ(second->estado, "Correcto") << second->descripcionError;
  EXPECT_GE(first->intentos, 2);
  EXPECT_EQ(bridge.breaker.snapshot().state, "CLOSED");
}

TEST(InvoiceService, FlowControlHoldsThenAnswersQueuedAndLaterFinal) {
  test::TempDir dir;
  // AEAT asks for 2 s between submissions; requests may wait only 0.3 s.
  test::Bridge bridge(dir.path, 300ms, 2);
  ASSERT_NE(bridge.service->registrar(invoice("VLM2025-000001")).kind, Kind::Invalid);
  ASSERT_EQ(test::settledState(bridge, "VLM2025-000001"), "Correcto");
  auto second = bridge.service->registrar(invoice("VLM2025-000002"));
  EXPECT_EQ(second.kind, Kind::Queued);
  EXPECT_EQ(bridge.simulator.submissions(), 1);
  ASSERT_TRUE(test::waitUntil([&] { return bridge.book.latestBySerie("VLM2025-000002")->isFinal(); }));
  EXPECT_EQ(bridge.book.latestBySerie("VLM2025-000002")->estado, "Correcto");
  EXPECT_EQ(bridge.simulator.submissions(), 2);
}

TEST(InvoiceService, SecondAltaForAcceptedNumberReturnsStoredAnswer) {
  test::TempDir dir;
  test::Bridge bridge(dir.path);
  auto first = bridge.service->registrar(invoice("VLM2025-000001"));
  ASSERT_EQ(first.record->estado, "Correcto");
  auto again = bridge.service->registrar(invoice("VLM2025-000001"));
  ASSERT_EQ(again.kind, Kind::Answered);
  EXPECT_EQ(again.record->id, first.record->id);
  EXPECT_EQ(again.record->csv, first.record->csv);
  EXPECT_EQ(bridge.simulator.submissions(), 1);

  // Concurrent duplicates while the first is still queued: one record only.
  bridge.simulator.setOutage(true);
  auto f1 = std::async(std::launch::async, [&] { return bridge.service->registrar(invoice("VLM2025-000002")); });
  auto f2 = std::async(std::launch::async, [&] { return bridge.service->registrar(invoice("VLM2025-000002")); });
  f1.get();
  f2.get();
  bridge.simulator.setOutage(false);
  ASSERT_TRUE(test::waitUntil([&] { return bridge.book.pendingCount() == 0; }));
  EXPECT_EQ(bridge.book.byPeriod("2025", "03", "").size(), 2u);
}
