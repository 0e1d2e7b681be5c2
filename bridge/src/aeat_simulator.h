#pragma once
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "schema_validator.h"

namespace httplib {
class Server;
}

namespace aeat {

// A stand-in for AEAT's VERI*FACTU service on loopback, speaking the same
// SOAP: it validates against the schema, checks the NIF, the fingerprint and
// the chain, and answers as AEAT does. The bridge's sending path is the same
// code whether it talks to this or to AEAT.
class AeatSimulator {
 public:
  AeatSimulator(const std::filesystem::path& schemaDir, int tiempoEsperaEnvio);
  ~AeatSimulator();

  // Binds 127.0.0.1 on a free port and serves in the background.
  void start();
  void stop();
  int port() const { return port_; }
  std::string endpoint() const;

  // Answer to one SOAP request (what the HTTP handler serves); status is set
  // to 200 or 500 (SOAP fault).
  std::string handle(const std::string& soapRequest, int* status);

  // Test hook: while set, answer HTTP 503 without SOAP, like a service outage.
  void setOutage(bool down) { outage_ = down; }
  int submissions() const { return submissions_; }

 private:
  struct Stored {
    std::string estado;  // Correcta / AceptadaConErrores
    std::string idPeticion;
  };

  SchemaValidator schema_;
  const int tiempoEsperaEnvio_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> outage_{false};
  std::atomic<int> submissions_{0};

  std::mutex mutex_;
  std::map<std::string, std::string> lastHuella_;  // issuer -> last fingerprint
  std::map<std::string, Stored> registered_;       // issuer|serie|date -> stored state
};

}  // namespace aeat
