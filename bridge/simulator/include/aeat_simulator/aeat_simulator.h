#pragma once
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/schema_validator.h"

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
  // With a state file, what it holds (records and each issuer's last
  // fingerprint) is read at construction and written after every
  // submission, so a restart does not forget what "AEAT" already holds.
  AeatSimulator(const std::filesystem::path& schemaDir, int tiempoEsperaEnvio,
                std::filesystem::path stateFile = {});
  ~AeatSimulator();

  // Binds 127.0.0.1 on a free port and serves in the background.
  void start();
  void stop();
  int port() const { return port_; }
  std::string endpoint() const;

  // Answer to one SOAP request (what the HTTP handler serves); status is set
  // to 200 or 500 (SOAP fault).
  std::string handle(const std::string& soapRequest, int* status);

  // While set, answer HTTP 503 without SOAP, like a service outage (tests,
  // and POST /api/simulador/disponible).
  void setOutage(bool down) { outage_ = down; }
  // Test hook: records per query answer before AEAT asks to page.
  void setQueryPageSize(int size) { queryPageSize_ = size < 1 ? 1 : size; }
  int submissions() const { return submissions_; }
  int queries() const { return queries_; }

 private:
  // A record the simulator accepted, with what a query gives back about it.
  struct Stored {
    std::string emisor, serie, fecha;
    std::string tipoFactura, cuotaTotal, importeTotal;
    std::string anteriorEmisor, anteriorSerie, anteriorFecha, anteriorHuella;  // empty: first record
    std::string fechaHoraHuso, huella;
    std::string estado;  // Correcta / AceptadaConErrores / Anulada
    std::string codigo, descripcion;
    std::string idPeticion, nifPresentador, timestampPresentacion;
  };

  // AEAT's verdict on one record of a submission.
  struct Verdict {
    std::string emisor, serie, fecha;
    std::string estado;  // Correcto / AceptadoConErrores / Incorrecto
    std::string codigo, descripcion;
    std::string duplicadoEstado, duplicadoPeticion;
    std::string tipoOperacion = "Alta";
    std::string subsanacion, rechazoPrevio;
  };

  // The request has already passed its operation's schema.
  std::string handleRegistro(xmlNode* request, int* status);
  // Called with mutex_ held.
  Verdict registrarAlta(xmlNode* alta, const std::string& headerNif, bool headerOk, const std::string& idPeticion,
                        const std::string& timestampPresentacion);
  Verdict registrarAnulacion(xmlNode* anulacion, const std::string& headerNif, bool headerOk);
  std::string handleConsulta(xmlNode* request, int* status);
  // Called with mutex_ held.
  void loadState();
  void saveState() const;

  SchemaValidator schema_;
  SchemaValidator consultaSchema_;
  const int tiempoEsperaEnvio_;
  const std::filesystem::path stateFile_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> outage_{false};
  std::atomic<int> queryPageSize_{10000};  // AEAT's page limit
  std::atomic<int> submissions_{0};
  std::atomic<int> queries_{0};

  std::mutex mutex_;
  std::map<std::string, std::string> lastHuella_;  // issuer -> last fingerprint
  std::map<std::string, std::size_t> registeredIndex_;  // issuer|serie|date -> position in registered_
  std::vector<Stored> registered_;                       // in the order they arrived
};

}  // namespace aeat
