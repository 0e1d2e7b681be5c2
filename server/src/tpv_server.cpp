#include "server/tpv_server.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "common/exception_text.h"
#include "common/json_depth.h"
#include "connections.h"
#include "device_routes.h"
#include "json_response.h"
#include "log_text.h"
#include "routes.h"
#include "staff_gate.h"

namespace tpv::server {

namespace {

// The HTTP library answers a client offering "br" with Brotli at its highest
// quality: seconds per megabyte (the client bundle, a year of orders) where
// gzip takes milliseconds for nearly the same size. So "br" is taken out of
// what the client accepts before the library chooses. The request object is
// the server's own, handed to the handler as a const reference.
void withoutBrotli(const httplib::Request& req) {
  auto& headers = const_cast<httplib::Headers&>(req.headers);
  auto [first, last] = headers.equal_range("Accept-Encoding");
  for (auto it = first; it != last; ++it) {
    std::string kept;
    std::size_t start = 0;
    const std::string& value = it->second;
    while (start <= value.size()) {
      auto comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      std::string token = value.substr(start, comma - start);
      const auto begin = token.find_first_not_of(" \t");
      token = begin == std::string::npos ? std::string() : token.substr(begin);
      const auto name = token.substr(0, token.find(';'));
      if (!token.empty() && name.find("br") == std::string::npos) kept += (kept.empty() ? "" : ", ") + token;
      start = comma + 1;
    }
    it->second = kept;
  }
}


using Clock = std::chrono::steady_clock;

// httplib handles a request from start to log line on one worker thread, so
// the start time can live there between the pre-routing hook and the logger.
thread_local std::optional<Clock::time_point> requestStart;
// Set while handling a request whose connection must end after the answer.
thread_local bool closeAfterLog = false;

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
  if (!config_.devices) config_.devices = std::make_shared<DeviceRegistry>(std::filesystem::path());
  if (!config_.staff) config_.staff = noStaff();
  if (config_.tls) {
    http_ = std::make_unique<httplib::SSLServer>(config_.tls->certFile.c_str(), config_.tls->keyFile.c_str());
    if (!http_->is_valid())
      throw TlsSetupError("No se puede usar el certificado " + config_.tls->certFile.string() + " con la clave " +
                          config_.tls->keyFile.string());
  } else {
    http_ = std::make_unique<httplib::Server>();
  }
  streams_ = std::make_unique<EventStreams>(hub_, config_.events);

  registerApiRoutes(router_, invoke, config_.printerTool, config_.staff);
  registerDeviceRoutes(router_, config_.devices, config_.tls.has_value());
  router_.add("GET", "/api/events",
              [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                // A stream lasts only as long as its session and, for a
                // device, its pairing.
                std::function<bool()> stillAllowed = [staff = config_.staff, session = tokensOf(req).session] {
                  return staff->authenticate(session).has_value();
                };
                if (!isCounterRequest(req)) {
                  stillAllowed = [devices = config_.devices, token = deviceTokenOf(req), signedIn = stillAllowed] {
                    return devices && devices->authenticate(token).has_value() && signedIn();
                  };
                }
                streams_->serve(req, res, std::move(stillAllowed));
              });
  if (config_.bridge) registerBridgeRoutes(router_, *config_.bridge);
  installHandlers();
}

TpvServer::~TpvServer() {
  stop();
  try {
    config_.devices->flush();
  } catch (const std::exception&) {
  }
}

void TpvServer::installHandlers() {
  // Bodies with a length are refused before they are read (checkAccess);
  // the others (chunked, compressed) are counted as they arrive (readBody).
  http_->set_payload_max_length(config_.maxBodyBytes);

  // Every accepted socket inherits these from the listening one. Without
  // TCP_NODELAY a keep-alive answer written in two pieces waits ~40 ms for
  // the client's delayed ACK. No SO_REUSEPORT: a second server on the same
  // port must fail to start instead of sharing the requests.
  http_->set_tcp_nodelay(true);
  http_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });

  // A tablet tapping orders reuses its connection; stop() ends idle ones at
  // once, so a long keep-alive does not hold shutdown.
  http_->set_keep_alive_timeout(config_.keepAliveSeconds);
  http_->set_keep_alive_max_count(100000);
  // Each open connection (keep-alive or event stream) holds one thread.
  const std::size_t threads = config_.threads;
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };

  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    requestStart = Clock::now();
    withoutBrotli(req);
    return checkAccess(req, res);
  });

  // One catch-all per method: the ApiRouter answers 404/405 for /api, the
  // client folder (when given) answers the other GETs.
  const std::string anyPath = R"(.*)";
  auto api = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  http_->Get(anyPath, [this](const httplib::Request& req, httplib::Response& res) {
    if (isApiPath(req.path)) {
      handle(req, res);
    } else if (staticFiles_) {
      staticFiles_->serve(req, res);
    } else {
      sendError(res, 404, "No encontrado: " + req.path);
    }
  });
  // Requests with a body are read here, within the limit, whatever their framing.
  auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    auto body = readBody(req, res, reader);
    if (!body) return;
    httplib::Request full = req;
    full.body = std::move(*body);
    handle(full, res);
  };
  http_->Post(anyPath, withBody);
  http_->Put(anyPath, withBody);
  http_->Patch(anyPath, withBody);
  http_->Delete(anyPath, withBody);
  http_->Delete(anyPath, api);  // DELETE without a body

  // Responses that httplib produced itself (400 on a malformed request,
  // unknown routes) get a JSON body like every other answer.
  http_->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    sendError(res, res.status, messageForStatus(res.status));
    return httplib::Server::HandlerResponse::Handled;
  }));

  http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    sendError(res, 500, "Error interno del servidor: " + ::common::exceptionText(ep, "desconocido"));
  });

  http_->set_logger([this](const httplib::Request& req, const httplib::Response& res) { logRequest(req, res); });
}

bool TpvServer::isApiPath(const std::string& path) { return path == "/api" || path.rfind("/api/", 0) == 0; }

void TpvServer::handle(const httplib::Request& req, httplib::Response& res) {
  if (isApiPath(req.path)) {
    // Refused before any handler parses it (see common/json_depth.h).
    if (common::jsonNestsDeeperThan(req.body)) return sendError(res, 400, common::kJsonTooDeepText);
    router_.handle(req, res);
    // Every terminal hears of a change once it is stored.
    if (res.status >= 200 && res.status < 300) {
      if (auto change = changeForRequest(req.method, req.path, req.body)) hub_.publish(*change);
    }
  } else {
    sendError(res, 404, "No encontrado: " + req.path);
  }
}

std::optional<std::string> TpvServer::readBody(const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& reader) {
  std::string body;
  std::size_t discarded = 0;
  bool tooLarge = false;
  bool cut = false;
  const bool complete = reader([&](const char* data, std::size_t length) {
    if (!tooLarge && length <= config_.maxBodyBytes - body.size()) {
      body.append(data, length);
      return true;
    }
    // Over the limit: the rest is read and dropped, so the connection stays
    // usable for the answer; past the discard limit it is cut instead.
    if (!tooLarge) {
      tooLarge = true;
      discarded = body.size();
      std::string().swap(body);
    }
    discarded += length;
    if (discarded > config_.maxDiscardBytes) {
      cut = true;
      return false;
    }
    return true;
  });
  if (tooLarge) {
    refuseTooLarge(req, res, cut || !complete);
    return std::nullopt;
  }
  if (!complete) {
    // A declared length over the limit was skipped by httplib itself.
    if (declaredLength(req).value_or(0) > config_.maxBodyBytes) {
      refuseTooLarge(req, res, false);
    } else {
      sendError(res, 400, "No se pudo leer el cuerpo de la petición");
      closeAfterAnswer(req);
    }
    return std::nullopt;
  }
  return body;
}

std::optional<std::uint64_t> TpvServer::declaredLength(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  const std::string declared = req.get_header_value("Content-Length");
  std::uint64_t length = 0;
  const auto [ptr, ec] = std::from_chars(declared.data(), declared.data() + declared.size(), length);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (ec != std::errc()) return std::nullopt;
  return length;
}

void TpvServer::refuseTooLarge(const httplib::Request& req, httplib::Response& res, bool closeConnection) {
  sendError(res, 413,
            "El cuerpo de la petición supera el límite de " + std::to_string(config_.maxBodyBytes / 1024) + " KiB");
  if (closeConnection) closeAfterAnswer(req);
}

// The unread rest of a body must never be taken for further requests: the
// connection is refused from now on and shut once the answer is out.
void TpvServer::closeAfterAnswer(const httplib::Request& req) {
  closeAfterLog = true;
  std::lock_guard lock(cutMutex_);
  const auto now = Clock::now();
  std::erase_if(cutConnections_, [&](const auto& entry) { return entry.second < now; });
  cutConnections_[req.remote_addr + " " + std::to_string(req.remote_port)] = now + std::chrono::seconds(30);
}

bool TpvServer::isCutConnection(const httplib::Request& req) {
  std::lock_guard lock(cutMutex_);
  if (cutConnections_.empty()) return false;
  const auto found = cutConnections_.find(req.remote_addr + " " + std::to_string(req.remote_port));
  return found != cutConnections_.end() && found->second > Clock::now();
}

httplib::Server::HandlerResponse TpvServer::checkAccess(const httplib::Request& req, httplib::Response& res) {
  using HR = httplib::Server::HandlerResponse;

  if (isCutConnection(req)) {
    sendError(res, 400, "Conexión cerrada tras un cuerpo rechazado");
    closeAfterLog = true;
    return HR::Handled;
  }

  // DNS rebinding: a foreign name that resolves to this machine still carries
  // its own name in Host; a foreign page carries its Origin.
  // A refusal here answers before httplib reads the body; an unread body
  // would be taken for the next request on the connection, so that
  // connection ends with the answer.
  const auto refuse = [&] {
    if (declaredLength(req).value_or(0) > 0 || req.has_header("Transfer-Encoding")) closeAfterAnswer(req);
    return HR::Handled;
  };

  if (const auto refused = policy_->admit(req, res)) {
    sendError(res, refused->status, refused->message);
    return refuse();
  }

  if (req.method == "OPTIONS") {
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization, X-TPV-Session, X-TPV-Authorization");
    res.set_header("Access-Control-Max-Age", "600");
    // Chromium asks this before letting a public site (an allow-listed
    // origin) reach a loopback address.
    if (req.has_header("Origin") && req.get_header_value("Access-Control-Request-Private-Network") == "true")
      res.set_header("Access-Control-Allow-Private-Network", "true");
    sendOk(res);
    return HR::Handled;
  }

  // A declared length over the limit: httplib skips a body it may drop;
  // one too large even to skip is refused before a byte of it is read.
  if (declaredLength(req).value_or(0) > config_.maxDiscardBytes) {
    refuseTooLarge(req, res, true);
    return HR::Handled;
  }

  if (!deviceAllowed(req, res)) return refuse();
  // Then the staff session (and, for routes that are not commands, the role).
  if (isApiPath(req.path) && !staffAllowed(*config_.staff, req, res)) return refuse();

  // Without JSON a write would be a "simple" cross-site request that browsers
  // send without asking first.
  if (const auto refused = common::AccessPolicy::writeRefusal(req.method, req.get_header_value("Content-Type"))) {
    sendError(res, refused->status, refused->message);
    return refuse();
  }
  return HR::Unhandled;
}

bool TpvServer::deviceAllowed(const httplib::Request& req, httplib::Response& res) {
  // The counter, the page itself (no data in it) and the pairing exchange
  // need nothing; anything else of /api needs a paired device's token.
  if (isCounterRequest(req) || !isApiPath(req.path) || isPublicApiPath(req.path)) return true;
  if (config_.devices->authenticate(deviceTokenOf(req))) return true;
  res.set_header("WWW-Authenticate", "Bearer realm=\"tpv-server\"");
  sendJson(res, 401,
           {{"error", "Este dispositivo no está emparejado con la caja. Empareje la tableta con el código de "
                      "Ajustes → Dispositivos en la caja."},
            {"code", "DEVICE_NOT_PAIRED"}});
  return false;
}

void TpvServer::logRequest(const httplib::Request& req, const httplib::Response& res) {
  double ms = 0;
  if (requestStart) ms = std::chrono::duration<double, std::milli>(Clock::now() - *requestStart).count();
  requestStart.reset();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1fms", ms);
  // Method, path and outcome only: bodies and query strings may hold PINs
  // or customer data.
  // The path arrives percent-decoded: an encoded line break must not start
  // a line of its own.
  config_.logLine(escapeForLog(req.method) + " " + escapeForLog(req.path) + " " + std::to_string(res.status) + " " +
                  elapsed);
  // httplib calls the logger once the answer is written.
  if (closeAfterLog) {
    closeAfterLog = false;
    shutdownConnection(req.local_port, req.remote_addr, req.remote_port);
  }
}

int TpvServer::bind() {
  const std::string bare = config_.host.size() >= 2 && config_.host.front() == '['
                               ? config_.host.substr(1, config_.host.size() - 2)
                               : config_.host;
  if (config_.port == 0) {
    port_ = http_->bind_to_any_port(bare);
    if (port_ <= 0) port_ = 0;
  } else {
    port_ = http_->bind_to_port(bare, config_.port) ? config_.port : 0;
  }
  if (port_ != 0) {
    common::AccessPolicy::Network network;
    network.lan = config_.lan;
    network.lanNames = config_.lanNames;
    network.scheme = config_.tls ? "https" : "http";
    policy_ = std::make_unique<common::AccessPolicy>(config_.host, port_, config_.allowedOrigins, network);
  }
  return port_;
}

void TpvServer::run() {
  runStarted_ = true;
  if (!stopRequested_ && policy_) http_->listen_after_bind();
  runFinished_ = true;
}

void TpvServer::stop() {
  stopRequested_ = true;
  hub_.close();  // event streams end
  // httplib ignores stop() until its accept loop is running; wait for it so
  // that a stop racing with run() is not lost.
  while (runStarted_ && !runFinished_ && !http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  http_->stop();
  // Threads waiting on idle keep-alive connections would otherwise hold the
  // pool's shutdown until their time-out.
  shutdownAcceptedSockets(port_);
}

std::string TpvServer::url() const {
  return std::string(config_.tls ? "https" : "http") + "://" + common::hostForUrl(config_.host) + ":" + std::to_string(port_);
}

}  // namespace tpv::server
