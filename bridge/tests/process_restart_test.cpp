#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include "bridge/record_book.h"
#include "test_support.h"

using namespace aeat;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Starts the real executable with the simulated AEAT asking for a 3 s pause
// between submissions, so a second invoice stays queued for a while.
pid_t startBridge(int port, const std::filesystem::path& dataDir) {
  const std::string p = std::to_string(port), data = dataDir.string(), schemas = test::schemaDir().string();
  pid_t pid = fork();
  if (pid == 0) {
    unsetenv("PFX_PATH");
    unsetenv("PFX_PASSWORD");
    execl(AEAT_BRIDGE_EXE, AEAT_BRIDGE_EXE, "--port", p.c_str(), "--data-dir", data.c_str(), "--schema-dir",
          schemas.c_str(), "--simulate", "--simulator-wait-seconds", "3", "--hold-seconds", "1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool waitHealthy(int port) {
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 100; ++i) {
    if (auto res = client.Get("/api/health"); res && res->status == 200) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

json post(int port, const std::string& path, const json& body) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  auto res = client.Post(path.c_str(), body.dump(), "application/json");
  return res ? json::parse(res->body, nullptr, false) : json();
}

void finish(pid_t pid, int sig) {
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

TEST(ProcessRestart, KilledWithARecordQueuedResendsItOnTheNextStart) {
  test::TempDir dir;
  const int port = test::freePort();
  pid_t pid = startBridge(port, dir.path);
  ASSERT_TRUE(waitHealthy(port));

  json first = post(port, "/api/facturas/alta", test::altaRequest("VLM2025-000001"));
  ASSERT_EQ(first["success"], true) << first.dump();
  json second = post(port, "/api/facturas/alta", test::altaRequest("VLM2025-000002"));
  EXPECT_EQ(second["success"], false);
  EXPECT_NE(second["error"]["message"].get<std::string>().find("en cola"), std::string::npos);

  finish(pid, SIGKILL);  // no chance to flush or say goodbye
  {
    RecordBook book(dir.path / "aeat-bridge-simulado.db");
    auto queued = book.latestBySerie("VLM2025-000002");
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->estado, kEstadoPendiente);
  }

  pid = startBridge(port, dir.path);
  ASSERT_TRUE(waitHealthy(port));
  json state;
  for (int i = 0; i < 100; ++i) {
    state = post(port, "/api/facturas/consultar", {{"NumSerieFactura", "VLM2025-000002"}});
    if (state["data"]["registros"][0]["EstadoRegistro"] != kEstadoPendiente) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(state["data"]["registros"][0]["EstadoRegistro"], "Correcto") << state.dump();
  EXPECT_EQ(state["data"]["registros"][0]["CSV"].get<std::string>().size(), 16u);
  // Asking again for the accepted number gives the stored answer, not a new record.
  json again = post(port, "/api/facturas/alta", test::altaRequest("VLM2025-000002"));
  EXPECT_EQ(again["data"]["RegistroFactura"][0]["CSV"], state["data"]["registros"][0]["CSV"]);
  finish(pid, SIGTERM);
}

TEST(ProcessRestart, ACancellationQueuedBeforeARestartIsAcceptedAfterIt) {
  test::TempDir dir;
  const int port = test::freePort();
  pid_t pid = startBridge(port, dir.path);
  ASSERT_TRUE(waitHealthy(port));

  json alta = post(port, "/api/facturas/alta", test::altaRequest("VLM2025-000001"));
  ASSERT_EQ(alta["success"], true) << alta.dump();
  // Within AEAT's 3 s wait: the cancellation stays queued.
  const json anulacion = {
      {"Cabecera", {{"ObligadoEmision", {{"NombreRazon", "Bar El Velmor SL"}, {"NIF", "B12345674"}}}}},
      {"RegistroAnulacion",
       {{"IDFactura",
         {{"IDEmisorFacturaAnulada", "B12345674"},
          {"NumSerieFacturaAnulada", "VLM2025-000001"},
          {"FechaExpedicionFacturaAnulada", "15-03-2025"}}}}}};
  json queued = post(port, "/api/facturas/anulacion", anulacion);
  ASSERT_EQ(queued["success"], false) << queued.dump();
  EXPECT_EQ(queued["error"]["code"], "QUEUED");

  // The simulated AEAT goes down with the bridge; once back it still holds the
  // invoice it accepted, so the cancellation is not refused as unknown (3002).
  finish(pid, SIGKILL);
  pid = startBridge(port, dir.path);
  ASSERT_TRUE(waitHealthy(port));
  json state;
  for (int i = 0; i < 150; ++i) {
    state = post(port, "/api/facturas/consultar", {{"NumSerieFactura", "VLM2025-000001"}});
    if (state["data"]["registros"][0]["Anulacion"]["EstadoRegistro"] != kEstadoPendiente) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(state["data"]["registros"][0]["Anulacion"]["EstadoRegistro"], "Correcto") << state.dump();
  EXPECT_EQ(state["data"]["registros"][0]["EstadoRegistro"], "Anulada") << state.dump();
  finish(pid, SIGTERM);
}
