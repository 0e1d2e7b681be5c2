/*
 * Checks parseAltaRequest from both sides: one well-formed request must become an AltaInvoice, and
 * a table of spoiled requests must come back as RequestErrors whose messages name the problem.
 * Every row starts from a fresh default request of test::altaRequest and breaks it in one place,
 * so a refusal can be traced to that single change. Amounts enter as euros and are expected back
 * as whole cents.
 */
#include <gtest/gtest.h>

#include "alta_request.h"
#include "test_support.h"

using namespace aeat;
using nlohmann::json;

TEST(AltaRequest, ReadsTheTerminalsRequest) {
  // The NIF goes in with a small b and is expected back in capitals, in both the obligado and the
  // issuer.
  auto parsed = parseAltaRequest(test::altaRequest("VLM2025-000007", "b12345674", 12.10, 10.00, 2.10));
  ASSERT_TRUE(std::holds_alternative<AltaInvoice>(parsed)) << std::get<RequestError>(parsed).message;
  const auto& inv = std::get<AltaInvoice>(parsed);
  EXPECT_EQ(inv.obligadoNif, "B12345674");
  EXPECT_EQ(inv.idEmisorFactura, "B12345674");
  EXPECT_EQ(inv.numSerieFactura, "VLM2025-000007");
  EXPECT_EQ(inv.fechaExpedicion, "15-03-2025");
  EXPECT_EQ(inv.tipoFactura, "F2");
  ASSERT_EQ(inv.desglose.size(), 1u);
  // The rate is held in hundredths of a percent: 2.10 on a base of 10.00 is 21 %, stored as 2100.
  EXPECT_EQ(inv.desglose[0].tipoCentesimas, 2100);
  EXPECT_EQ(inv.desglose[0].baseCents, 1000);
  EXPECT_EQ(inv.desglose[0].cuotaCents, 210);
  EXPECT_EQ(inv.importeTotalCents, 1210);
}

TEST(AltaRequest, RefusesBadInputWithAReason) {
  struct Case {
    const char* name;
    std::function<void(json&)> spoil;
    const char* reasonContains;
  };
  const Case cases[] = {
      {"no Cabecera", [](json& j) { j.erase("Cabecera"); }, "Cabecera"},
      {"NIF of 8", [](json& j) { j["Cabecera"]["ObligadoEmision"]["NIF"] = "B1234567"; }, "9 caracteres"},
      {"issuer NIF of 8",
       [](json& j) { j["RegistroFactura"][0]["IDFactura"]["IDEmisorFactura"] = "B1234567"; }, "9 caracteres"},
      {"negative total", [](json& j) { j["RegistroFactura"][0]["Importe"]["TotalFactura"] = -12.1; }, "negativo"},
      {"negative base",
       [](json& j) { j["RegistroFactura"][0]["Desglose"]["DetalleDesglose"][0]["BaseImponible"] = -1; }, "negativo"},
      {"total as text", [](json& j) { j["RegistroFactura"][0]["Importe"]["TotalFactura"] = "12"; }, "número"},
      {"bad date", [](json& j) { j["RegistroFactura"][0]["IDFactura"]["FechaExpedicion"] = "2025-03-15"; }, "dd-mm"},
      {"31 February", [](json& j) { j["RegistroFactura"][0]["IDFactura"]["FechaExpedicion"] = "31-02-2025"; }, "fecha"},
      {"empty number", [](json& j) { j["RegistroFactura"][0]["IDFactura"]["NumSerieFactura"] = "  "; }, "vacío"},
      {"no records", [](json& j) { j["RegistroFactura"] = json::array(); }, "RegistroFactura"},
      {"other issuer",
       [](json& j) { j["RegistroFactura"][0]["IDFactura"]["IDEmisorFactura"] = "A58818501"; }, "coincidir"},
      {"invoice type", [](json& j) { j["RegistroFactura"][0]["TipoFactura"] = "R1"; }, "TipoFactura"},
      {"control char", [](json& j) { j["RegistroFactura"][0]["DescripcionOperacion"] = "a\x01b"; }, "no válidos"},
      {"not an object", [](json& j) { j = json::array({1, 2}); }, "objeto"},
  };
  for (const auto& c : cases) {
    json request = test::altaRequest();
    c.spoil(request);
    auto parsed = parseAltaRequest(request);
    // Ends the test at the first row that is wrongly accepted, because std::get<RequestError>
    // below would throw on an AltaInvoice.
    ASSERT_TRUE(std::holds_alternative<RequestError>(parsed)) << c.name;
    EXPECT_NE(std::get<RequestError>(parsed).message.find(c.reasonContains), std::string::npos)
        << c.name << ": " << std::get<RequestError>(parsed).message;
  }
}
