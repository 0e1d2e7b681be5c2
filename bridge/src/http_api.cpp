#include "http_api.h"

#include <httplib.h>

#include <iostream>

#include "alta_request.h"
#include "answer_mapping.h"
#include "nif.h"
#include "qr_link.h"

namespace aeat {

namespace {

using nlohmann::json;

void reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

std::optional<json> jsonBody(const httplib::Request& req, httplib::Response& res) {
  auto parsed = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    reply(res, 400, envelopeError("El cuerpo de la solicitud no es JSON válido"));
    return std::nullopt;
  }
  return parsed;
}

std::string textField(const json& body, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (body.is_object() && body.contains(key) && body[key].is_string()) return trimmed(body[key].get<std::string>());
  return "";
}

}  // namespace

HttpApi::HttpApi(InvoiceService& service, QueryService& queries, ApiConfig config)
    : service_(service), queries_(queries), config_(std::move(config)), server_(std::make_unique<httplib::Server>()) {
  origins_ = {"tpv://app", "http://127.0.0.1:3000", "http://localhost:3000"};
  for (const auto& origin : config_.extraOrigins) origins_.insert(origin);
  routes();
}

HttpApi::~HttpApi() { stop(); }

bool HttpApi::isOriginAllowed(const std::string& origin) const { return origins_.count(origin) > 0; }

bool HttpApi::isHostAllowed(const std::string& host) const {
  const std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port || host == "[::1]:" + port;
}

int HttpApi::bind(int port) {
  port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  return port_;
}

void HttpApi::listen() { server_->listen_after_bind(); }

void HttpApi::stop() {
  if (server_) server_->stop();
}

void HttpApi::routes() {
  auto& s = *server_;
  s.set_payload_max_length(1024 * 1024);

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A foreign web page could reach loopback through the user's browser:
    // only our own host names and the terminal's origins get through.
    if (!isHostAllowed(req.get_header_value("Host"))) {
      reply(res, 403, envelopeError("Host no permitido"));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (!isOriginAllowed(origin)) {
        reply(res, 403, envelopeError("Origen no permitido: " + origin));
        return httplib::Server::HandlerResponse::Handled;
      }
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    if (req.method == "OPTIONS") {
      res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", "Content-Type");
      res.set_header("Access-Control-Max-Age", "600");
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "error desconocido";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    std::cerr << "[aeat-bridge] error interno: " << what << std::endl;
    reply(res, 500, envelopeError("Error interno del puente AEAT: " + what));
  });

  s.Get("/api/health", [](const httplib::Request&, httplib::Response& res) {
    reply(res, 200, envelopeOk({{"status", "ok"}, {"service", "aeat-bridge"}}));
  });

  s.Get("/api/health/soap", [this](const httplib::Request&, httplib::Response& res) {
    const bool connected = service_.reachable();
    const auto breaker = service_.breaker().snapshot();
    reply(res, 200,
          envelopeOk({{"connected", connected},
                      {"endpoint", config_.endpointLabel},
                      {"environment", config_.environment},
                      {"simulated", config_.simulated},
                      {"pendingRecords", service_.book().pendingCount()},
                      {"circuitBreaker",
                       {{"state", breaker.state}, {"failures", breaker.failures}, {"successes", breaker.successes}}}}));
  });

  s.Post("/api/facturas/alta", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = jsonBody(req, res);
    if (!body) return;
    auto parsed = parseAltaRequest(*body);
    if (auto* error = std::get_if<RequestError>(&parsed)) {
      reply(res, 400, envelopeError(error->message));
      return;
    }
    auto result = service_.registrar(std::get<AltaInvoice>(parsed));
    switch (result.kind) {
      case InvoiceService::AltaResult::Kind::Answered:
        reply(res, 200, envelopeOk(altaData(*result.record)));
        break;
      case InvoiceService::AltaResult::Kind::Queued:
        reply(res, 202, envelopeError(result.message));
        break;
      case InvoiceService::AltaResult::Kind::Invalid:
        reply(res, 422, envelopeError(result.message));
        break;
      case InvoiceService::AltaResult::Kind::Refused:
        reply(res, 409, envelopeError(result.message));
        break;
    }
  });

  s.Post("/api/facturas/consultar", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = jsonBody(req, res);
    if (!body) return;
    if (!body->is_object()) {
      reply(res, 400, envelopeError("La consulta debe ser un objeto JSON"));
      return;
    }
    ConsultaPeticion peticion;
    peticion.nif = upperAscii(textField(*body, {"IDEmisorFactura", "NIF", "nif"}));
    peticion.nombreRazon = textField(*body, {"NombreRazon"});
    peticion.numSerieFactura = textField(*body, {"NumSerieFactura", "numSerieFactura"});
    const json& periodo = body->contains("PeriodoImputacion") ? (*body)["PeriodoImputacion"] : *body;
    peticion.ejercicio = textField(periodo, {"Ejercicio"});
    peticion.periodo = textField(periodo, {"Periodo"});

    if (!peticion.nif.empty() && !hasNifShape(peticion.nif)) {
      reply(res, 400, envelopeError("El NIF/CIF debe tener 9 caracteres alfanuméricos"));
      return;
    }
    if (peticion.nombreRazon.size() > 120) {
      reply(res, 400, envelopeError("La razón social no puede superar 120 caracteres"));
      return;
    }
    const bool yearOk =
        peticion.ejercicio.size() == 4 && peticion.ejercicio.find_first_not_of("0123456789") == std::string::npos;
    const bool monthOk = peticion.periodo.empty() ||
                         (peticion.periodo.size() == 2 && peticion.periodo >= "01" && peticion.periodo <= "12");
    const bool periodGiven = !peticion.ejercicio.empty() || !peticion.periodo.empty();
    if (peticion.numSerieFactura.empty() ? !(yearOk && monthOk) : (periodGiven && !(yearOk && monthOk))) {
      reply(res, 400,
            envelopeError("Consulta no válida: indique NumSerieFactura, o Ejercicio (aaaa) y opcionalmente "
                          "Periodo (01-12)"));
      return;
    }
    reply(res, 200, envelopeOk(queries_.consultar(peticion)));
  });

  auto qr = [this](const std::string& serie, const std::string& nif, httplib::Response& res) {
    if (serie.empty()) {
      reply(res, 400, envelopeError("Indique el número de factura (NumSerieFactura)"));
      return;
    }
    auto record = service_.book().latestBySerie(serie, upperAscii(nif));
    if (!record) {
      reply(res, 404, envelopeError("No hay ninguna factura registrada con el número " + serie));
      return;
    }
    if (!record->isAccepted()) {
      reply(res, 409, envelopeError("La factura " + serie + " no está aceptada por AEAT (estado: " + record->estado + ")"));
      return;
    }
    const std::string url = qrUrl(config_.qrBaseUrl, record->idEmisorFactura, record->numSerieFactura,
                                  record->fechaExpedicion, record->importeTotal);
    reply(res, 200, envelopeOk({{"url", url}, {"NumSerieFactura", record->numSerieFactura}, {"CSV", record->csv}}));
  };
  s.Get("/api/facturas/qr", [qr](const httplib::Request& req, httplib::Response& res) {
    std::string serie = req.get_param_value("NumSerieFactura");
    if (serie.empty()) serie = req.get_param_value("numserie");
    std::string nif = req.get_param_value("IDEmisorFactura");
    if (nif.empty()) nif = req.get_param_value("nif");
    qr(trimmed(serie), trimmed(nif), res);
  });
  s.Post("/api/facturas/qr", [qr](const httplib::Request& req, httplib::Response& res) {
    auto body = jsonBody(req, res);
    if (!body) return;
    qr(textField(*body, {"NumSerieFactura", "numserie"}), textField(*body, {"IDEmisorFactura", "nif"}), res);
  });

  auto notFound = [](const httplib::Request&, httplib::Response& res) {
    reply(res, 404, envelopeError("Ruta no encontrada"));
  };
  s.Get(".*", notFound);
  s.Post(".*", notFound);
}

}  // namespace aeat
