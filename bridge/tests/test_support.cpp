/*
 * Gives the bridge tests scratch folders, a sample request, polling helpers and a complete bridge
 * wired to a simulated AEAT. A test posts over real loopback HTTP, the service sends the record to
 * the simulator, and the outcome is read from the shared book. Sending runs apart from the test,
 * so results are polled for.
 */
#include "test_support.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace aeat::test {

std::filesystem::path schemaDir() { return std::filesystem::path(TPV_AEAT_SCHEMA_DIR); }

// Port 0 makes the kernel pick an unused port, which getsockname reads back; closing the socket
// leaves the number unreserved.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more check after the deadline counts a condition that came true during the last sleep, and
  // runs once even for a zero limit.
  return condition();
}

TempDir::TempDir() {
  std::random_device rd;
  path = std::filesystem::temp_directory_path() / ("aeat-bridge-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path);
}

TempDir::~TempDir() {
  // With an error code, remove_all reports failure instead of throwing, which in a destructor
  // would end the process.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

nlohmann::json altaRequest(const std::string& numSerie, const std::string& nif, double total, double base,
                           double cuota) {
  // "VLM2025-000001" leaves 2025000001, so the description ends in #172025000001.
  std::string orderDigits;
  for (char c : numSerie)
    if (c >= '0' && c <= '9') orderDigits.push_back(c);
  return {
      {"Cabecera", {{"ObligadoEmision", {{"NombreRazon", "Bar El Velmor SL"}, {"NIF", nif}}}, {"TipoComunicacion", "A0"}}},
      {"RegistroFactura",
       {{{"IDFactura", {{"IDEmisorFactura", nif}, {"NumSerieFactura", numSerie}, {"FechaExpedicion", "15-03-2025"}}},
         {"NombreRazonEmisor", "Bar El Velmor SL"},
         {"TipoFactura", "F2"},
         {"Desglose",
          {{"DetalleDesglose",
            {{{"Impuesto", "01"}, {"ClaveRegimen", "01"}, {"BaseImponible", base}, {"TipoImpositivo", 21},
              {"CuotaRepercutida", cuota}}}}}},
         {"Importe", {{"TotalFactura", total}}},
         {"DescripcionOperacion", "Venta TPV - Pedido #17" + orderDigits}}}},
  };
}

Bridge::Bridge(const std::filesystem::path& dataDir, std::chrono::milliseconds hold, int simulatorWait)
    : simulator(schemaDir(), simulatorWait),
      schema(schemaDir(), "SuministroLR.xsd"),
      book(dataDir / "book.db"),
      breaker(3, std::chrono::milliseconds(200)),
      transport(TlsIdentity{}, std::chrono::seconds(10)) {
  simulator.start();
  ServiceSettings settings;
  settings.endpoint = simulator.endpoint();
  settings.holdTime = hold;
  settings.defaultSendWait = std::chrono::milliseconds(0);
  settings.retryDelay = std::chrono::milliseconds(50);
  settings.maxRetryDelay = std::chrono::milliseconds(200);
  service = std::make_unique<InvoiceService>(book, transport, breaker, schema, settings);
  service->start();
  QuerySettings querySettings;
  querySettings.endpoint = simulator.endpoint();
  querySettings.budget = std::chrono::seconds(10);
  queries = std::make_unique<QueryService>(book, transport, breaker, schemaDir(), querySettings,
                                           [this] { service->noteContact(); });
  ApiConfig apiConfig{{"http://tpv.example:8080"}, "https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQR", "test", true,
                      "SIMULADO " + simulator.endpoint(), [this](bool up) { simulator.setOutage(!up); }};
  api = std::make_unique<HttpApi>(*service, *queries, std::move(apiConfig));
  // Binding before the thread starts means port is set by the time a test can call post.
  port = api->bind(0);
  thread = std::thread([this] { api->listen(); });
}

// The API stops first so that the thread can be joined; destroying a joinable thread would
// terminate the process. The service stops before the simulator it sends to.
Bridge::~Bridge() {
  api->stop();
  if (thread.joinable()) thread.join();
  service->stop();
  simulator.stop();
}

// Without an answer the result is a null JSON value and status stays untouched; a body that is not
// JSON comes back as a discarded value, not an exception.
nlohmann::json Bridge::post(const std::string& path, const std::string& body, int* status, const std::string& origin) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  httplib::Headers headers;
  if (!origin.empty()) headers.emplace("Origin", origin);
  auto res = client.Post(path.c_str(), headers, body, "application/json");
  if (!res) return nullptr;
  if (status) *status = res->status;
  return nlohmann::json::parse(res->body, nullptr, false);
}

// The wait's own result is ignored: after its ten-second limit the state is returned as it stands,
// final or not.
std::string settledState(Bridge& bridge, const std::string& numSerie) {
  waitUntil([&] {
    auto record = bridge.book.latestBySerie(numSerie);
    return record && record->isFinal();
  });
  auto record = bridge.book.latestBySerie(numSerie);
  return record ? record->estado : "sin registro";
}

}  // namespace aeat::test
