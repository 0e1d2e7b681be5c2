#include "tpv_server.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "json_response.h"
#include "routes.h"

namespace tpv::server {

namespace {

using Clock = std::chrono::steady_clock;

// httplib handles a request from start to log line on one worker thread, so
// the start time can live there between the pre-routing hook and the logger.
thread_local std::optional<Clock::time_point> requestStart;

std::string messageForStatus(int status) {
  switch (status) {
    case 400: return "Petición mal formada";
    case 404: return "No encontrado";
    case 405: return "Método no permitido";
    case 413: return "El cuerpo de la petición es demasiado grande";
    case 414: return "La ruta es demasiado larga";
    case 416: return "Rango no válido";
    case 500: return "Error interno del servidor";
    default: return "Error HTTP " + std::to_string(status);
  }
}

void printLine(const std::string& line) {
  static std::mutex outputMutex;
  std::lock_guard lock(outputMutex);
  std::cout << line << std::endl;
}

}  // namespace

TpvServer::TpvServer(ServerConfig config, CommandFn invoke) : config_(std::move(config)) {
  if (config_.staticDir) staticFiles_.emplace(*config_.staticDir);
  if (!config_.logLine) config_.logLine = printLine;
  registerApiRoutes(router_, invoke, config_.printerTool);
  installHandlers();
}

TpvServer::~TpvServer() { stop(); }

void TpvServer::installHandlers() {
  http_.set_payload_max_length(config_.maxBodyBytes);
  // An idle keep-alive connection holds shutdown until it times out; keep
  // that short (reconnecting on loopback costs nothing).
  http_.set_keep_alive_timeout(1);

  http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    requestStart = Clock::now();
    return checkAccess(req, res);
  });

  // One catch-all per method: the ApiRouter answers 404/405 for /api, the
  // client folder (when given) answers the other GETs.
  auto api = [this](const httplib::Request& req, httplib::Response& res) { router_.handle(req, res); };
  const std::string apiPattern = R"(/api(/.*)?)";
  http_.Get(apiPattern, api);
  http_.Post(apiPattern, api);
  http_.Put(apiPattern, api);
  http_.Delete(apiPattern, api);
  http_.Patch(apiPattern, api);

  http_.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    if (staticFiles_) {
      staticFiles_->serve(req, res);
    } else {
      sendError(res, 404, "No encontrado: " + req.path);
    }
  });

  // Responses that httplib produced itself (413, 400 on a malformed request,
  // unknown routes) get a JSON body like every other answer.
  http_.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    sendError(res, res.status, messageForStatus(res.status));
    return httplib::Server::HandlerResponse::Handled;
  }));

  http_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "desconocido";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    sendError(res, 500, "Error interno del servidor: " + what);
  });

  http_.set_logger([this](const httplib::Request& req, const httplib::Response& res) { logRequest(req, res); });
}

httplib::Server::HandlerResponse TpvServer::checkAccess(const httplib::Request& req, httplib::Response& res) {
  using HR = httplib::Server::HandlerResponse;

  // DNS rebinding: a foreign name that resolves to this machine still carries
  // its own name in Host.
  const std::string host = req.get_header_value("Host");
  if (!req.has_header("Host") || !policy_->hostAllowed(host)) {
    sendError(res, 421, "Este servidor no atiende el nombre de host '" + host + "'");
    return HR::Handled;
  }

  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    if (!policy_->originAllowed(origin)) {
      sendError(res, 403, "Origen no permitido: " + origin);
      return HR::Handled;
    }
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
  }

  if (req.method == "OPTIONS") {
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
    res.set_header("Access-Control-Max-Age", "600");
    // Chromium asks this before letting a public site (an allow-listed
    // origin) reach a loopback address.
    if (req.has_header("Origin") && req.get_header_value("Access-Control-Request-Private-Network") == "true")
      res.set_header("Access-Control-Allow-Private-Network", "true");
    sendOk(res);
    return HR::Handled;
  }

  // Without JSON a write would be a "simple" cross-site request that browsers
  // send without asking first.
  if (AccessPolicy::isWriteMethod(req.method) && !AccessPolicy::isJsonContentType(req.get_header_value("Content-Type"))) {
    sendError(res, 415, "Las escrituras deben enviarse con Content-Type: application/json");
    return HR::Handled;
  }
  return HR::Unhandled;
}

void TpvServer::logRequest(const httplib::Request& req, const httplib::Response& res) const {
  double ms = 0;
  if (requestStart) ms = std::chrono::duration<double, std::milli>(Clock::now() - *requestStart).count();
  requestStart.reset();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1fms", ms);
  // Method, path and outcome only: bodies and query strings may hold PINs
  // or customer data.
  config_.logLine(req.method + " " + req.path + " " + std::to_string(res.status) + " " + elapsed);
}

int TpvServer::bind() {
  const std::string bare = config_.host.size() >= 2 && config_.host.front() == '['
                               ? config_.host.substr(1, config_.host.size() - 2)
                               : config_.host;
  if (config_.port == 0) {
    port_ = http_.bind_to_any_port(bare);
    if (port_ <= 0) port_ = 0;
  } else {
    port_ = http_.bind_to_port(bare, config_.port) ? config_.port : 0;
  }
  if (port_ != 0) policy_ = std::make_unique<AccessPolicy>(config_.host, port_, config_.allowedOrigins);
  return port_;
}

void TpvServer::run() {
  runStarted_ = true;
  if (!stopRequested_ && policy_) http_.listen_after_bind();
  runFinished_ = true;
}

void TpvServer::stop() {
  stopRequested_ = true;
  // httplib ignores stop() until its accept loop is running; wait for it so
  // that a stop racing with run() is not lost.
  while (runStarted_ && !runFinished_ && !http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  http_.stop();
}

std::string TpvServer::url() const { return "http://" + hostForUrl(config_.host) + ":" + std::to_string(port_); }

}  // namespace tpv::server
