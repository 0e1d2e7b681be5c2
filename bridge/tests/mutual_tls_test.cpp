#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <fstream>

#include "aeat_simulator/aeat_simulator.h"
#include "alta_request.h"
#include "soap_answer.h"
#include "test_support.h"

using namespace aeat;

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A private CA, a server certificate for 127.0.0.1 and a client certificate
// packed as PKCS#12, as AEAT's users get theirs.
bool makeCertificates(const std::filesystem::path& d) {
  const std::string dir = d.string();
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  std::ofstream(d / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
  return run("openssl req -x509 " + key + " -keyout " + dir + "/ca.key -out " + dir +
             "/ca.crt -days 1 -subj /CN=CA-de-prueba") &&
         run("openssl req " + key + " -keyout " + dir + "/server.key -out " + dir + "/server.csr -subj /CN=127.0.0.1") &&
         run("openssl x509 -req -in " + dir + "/server.csr -CA " + dir + "/ca.crt -CAkey " + dir +
             "/ca.key -CAcreateserial -days 1 -extfile " + dir + "/san.ext -out " + dir + "/server.crt") &&
         run("openssl req " + key + " -keyout " + dir + "/client.key -out " + dir +
             "/client.csr -subj /CN=12345678Z") &&
         run("openssl x509 -req -in " + dir + "/client.csr -CA " + dir + "/ca.crt -CAkey " + dir +
             "/ca.key -CAcreateserial -days 1 -out " + dir + "/client.crt") &&
         run("openssl pkcs12 -export -inkey " + dir + "/client.key -in " + dir + "/client.crt -out " + dir +
             "/client.p12 -passout pass:clave-de-prueba");
}

}  // namespace

TEST(MutualTls, SendsOverHttpsWithThePkcs12ClientCertificate) {
  test::TempDir dir;
  ASSERT_TRUE(makeCertificates(dir.path)) << "openssl CLI needed";
  const auto d = dir.path.string();

  AeatSimulator aeat(test::schemaDir(), 0);
  // Verifies client certificates against our CA, like AEAT's front end.
  httplib::SSLServer server((d + "/server.crt").c_str(), (d + "/server.key").c_str(), (d + "/ca.crt").c_str());
  ASSERT_TRUE(server.is_valid());
  std::string clientSubject;
  server.Post("/soap", [&](const httplib::Request& req, httplib::Response& res) {
    int status = 0;
    res.set_content(aeat.handle(req.body, &status), "text/xml");
    res.status = status;
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/soap";

  {
    CurlSoapTransport withCertificate({d + "/client.p12", "clave-de-prueba", d + "/ca.crt"}, std::chrono::seconds(10));
    EXPECT_TRUE(withCertificate.probe(url));
    test::TempDir data;
    RecordBook book(data.path / "book.db");
    CircuitBreaker breaker(3, std::chrono::seconds(30));
    SchemaValidator schema(test::schemaDir(), "SuministroLR.xsd");
    ServiceSettings settings;
    settings.endpoint = url;
    settings.holdTime = std::chrono::seconds(10);
    InvoiceService service(book, withCertificate, breaker, schema, settings);
    service.start();
    auto result = service.registrar(std::get<AltaInvoice>(parseAltaRequest(test::altaRequest())));
    ASSERT_EQ(result.kind, InvoiceService::AltaResult::Kind::Answered) << result.message;
    EXPECT_EQ(result.record->estado, "Correcto");
    EXPECT_EQ(result.record->csv.size(), 16u);
  }
  {
    CurlSoapTransport noCertificate({"", "", d + "/ca.crt"}, std::chrono::seconds(10));
    auto refused = noCertificate.post(url, "<x/>");
    EXPECT_FALSE(refused.reached && refused.status == 200);
  }
  {
    CurlSoapTransport wrongPassword({d + "/client.p12", "otra", d + "/ca.crt"}, std::chrono::seconds(10));
    auto refused = wrongPassword.post(url, "<x/>");
    EXPECT_FALSE(refused.reached);
    EXPECT_EQ(refused.error.find("otra"), std::string::npos);  // the password never shows up in errors
  }
  {
    CurlSoapTransport untrusted({d + "/client.p12", "clave-de-prueba", ""}, std::chrono::seconds(10));
    EXPECT_FALSE(untrusted.post(url, "<x/>").reached);  // server not signed by a trusted CA
  }
  server.stop();
  thread.join();
}
