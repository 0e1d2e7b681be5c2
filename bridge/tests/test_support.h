#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "aeat_simulator/aeat_simulator.h"
#include "bridge/http_api.h"
#include "bridge/invoice_service.h"

namespace aeat::test {

std::filesystem::path schemaDir();

struct TempDir {
  TempDir();
  ~TempDir();
  std::filesystem::path path;
};

// A loopback port nobody listens on right now.
int freePort();

// Polls the condition every 20 ms; false if it still fails after the limit.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A registration request as the terminal builds it; each number is its own
// sale (the order id in the description comes from the number's digits).
nlohmann::json altaRequest(const std::string& numSerie = "VLM2025-000001", const std::string& nif = "B12345674",
                           double total = 12.10, double base = 10.00, double cuota = 2.10);

// Whole bridge in process: simulated AEAT, book, sender and HTTP API, each on
// its own loopback port.
struct Bridge {
  explicit Bridge(const std::filesystem::path& dataDir, std::chrono::milliseconds hold = std::chrono::seconds(5),
                  int simulatorWait = 0);
  ~Bridge();
  nlohmann::json post(const std::string& path, const std::string& body, int* status = nullptr,
                      const std::string& origin = "");

  AeatSimulator simulator;
  SchemaValidator schema;
  RecordBook book;
  CircuitBreaker breaker;
  CurlSoapTransport transport;
  std::unique_ptr<InvoiceService> service;
  std::unique_ptr<QueryService> queries;
  std::unique_ptr<HttpApi> api;
  int port = 0;
  std::thread thread;
};

// AEAT's final state for a number as the book holds it, waiting for it. Tests
// that keep the hold short (so a queued answer comes back fast) register their
// first record through this: on a busy machine its answer may come after the
// hold, as "queued", although AEAT accepts it a moment later.
std::string settledState(Bridge& bridge, const std::string& numSerie);

}  // namespace aeat::test
