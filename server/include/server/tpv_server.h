// tpv-server's HTTP front: access rules, request log, /api routes and the
// optional web client folder, over one httplib::Server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "common/access_policy.h"
#include "server/api_router.h"
#include "server/bridge_forward.h"
#include "server/command_fn.h"
#include "server/device_registry.h"
#include "server/event_hub.h"
#include "server/printer_routes.h"
#include "server/static_files.h"

namespace tpv::server {

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 3000;  // 0 picks a free port
  std::optional<std::filesystem::path> staticDir;
  std::vector<std::string> allowedOrigins;
  // The import document (whole store, images included) can be large.
  std::size_t maxBodyBytes = 16 * 1024 * 1024;
  // Of a body over the limit, this much more is read and dropped so the
  // client still gets its 413 on a usable connection; beyond it the
  // connection is cut.
  std::size_t maxDiscardBytes = 64 * 1024 * 1024;
  // Enables /api/printer/* (the printer tool run on this machine).
  std::optional<PrinterToolSettings> printerTool;
  // How long an idle connection is kept for its next request.
  int keepAliveSeconds = 30;
  // Worker threads; every open connection holds one.
  std::size_t threads = 64;
  // Receives one line per request; defaults to standard output.
  std::function<void(const std::string&)> logLine;

  // LAN mode: listen on all interfaces (host "0.0.0.0") and answer the
  // machine's own addresses and names as well (lanNames, as in a Host
  // header) and any 127.x.x.x.
  bool lan = false;
  std::vector<std::string> lanNames;
  // Serve HTTPS with these PEM files.
  struct Tls {
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
  };
  std::optional<Tls> tls;
  // Paired tablets; without one, pairings live in memory (tests).
  std::shared_ptr<DeviceRegistry> devices;
  // Enables /api/aeat/* forwarded to the local fiscal bridge.
  std::optional<BridgeSettings> bridge;
  // Staff sessions and roles (the Dispatcher); without one no session is
  // valid and every /api path but the public ones answers 401.
  std::shared_ptr<host::StaffAccess> staff;
  EventStreamSettings events;
};

// The server's certificate or key cannot be loaded.
struct TlsSetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TpvServer {
 public:
  // Throws std::filesystem::filesystem_error when staticDir is not a folder,
  // TlsSetupError when the certificate or key cannot be used.
  TpvServer(ServerConfig config, CommandFn invoke);
  ~TpvServer();

  TpvServer(const TpvServer&) = delete;
  TpvServer& operator=(const TpvServer&) = delete;

  // Binds and listens; returns the port, or 0 when the address is unusable.
  int bind();

  // Serves until stop(); call after a successful bind().
  void run();

  // Safe from any thread, also before run() has started.
  void stop();

  int port() const { return port_; }
  std::string url() const;  // http://host:port (https with TLS)

  EventHub& events() { return hub_; }
  DeviceRegistry& devices() { return *config_.devices; }

 private:
  httplib::Server::HandlerResponse checkAccess(const httplib::Request& req, httplib::Response& res);
  // False when the device rule refuses the request (the answer is set).
  bool deviceAllowed(const httplib::Request& req, httplib::Response& res);
  static bool isApiPath(const std::string& path);
  void handle(const httplib::Request& req, httplib::Response& res);
  std::optional<std::string> readBody(const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader);
  void refuseTooLarge(const httplib::Request& req, httplib::Response& res, bool closeConnection);
  static std::optional<std::uint64_t> declaredLength(const httplib::Request& req);
  void closeAfterAnswer(const httplib::Request& req);
  bool isCutConnection(const httplib::Request& req);
  void logRequest(const httplib::Request& req, const httplib::Response& res);
  void installHandlers();

  ServerConfig config_;
  ApiRouter router_;
  std::optional<StaticFiles> staticFiles_;
  std::unique_ptr<common::AccessPolicy> policy_;
  std::unique_ptr<httplib::Server> http_;
  EventHub hub_;
  std::unique_ptr<EventStreams> streams_;
  int port_ = 0;
  std::mutex cutMutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> cutConnections_;
  std::atomic<bool> runStarted_{false};
  std::atomic<bool> runFinished_{false};
  std::atomic<bool> stopRequested_{false};
};

}  // namespace tpv::server
