// tpv-server's HTTP front: access rules, request log, /api routes and the
// optional web client folder, over one httplib::Server.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "access_policy.h"
#include "api_router.h"
#include "command_fn.h"
#include "printer_routes.h"
#include "static_files.h"

namespace tpv::server {

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 3000;  // 0 picks a free port
  std::optional<std::filesystem::path> staticDir;
  std::vector<std::string> allowedOrigins;
  // The import document (whole store, images included) can be large.
  std::size_t maxBodyBytes = 16 * 1024 * 1024;
  // Enables /api/printer/* (the printer tool run on this machine).
  std::optional<PrinterToolSettings> printerTool;
  // Receives one line per request; defaults to standard output.
  std::function<void(const std::string&)> logLine;
};

class TpvServer {
 public:
  // Throws std::filesystem::filesystem_error when staticDir is not a folder.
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
  std::string url() const;  // http://host:port

 private:
  httplib::Server::HandlerResponse checkAccess(const httplib::Request& req, httplib::Response& res);
  void logRequest(const httplib::Request& req, const httplib::Response& res) const;
  void installHandlers();

  ServerConfig config_;
  ApiRouter router_;
  std::optional<StaticFiles> staticFiles_;
  std::unique_ptr<AccessPolicy> policy_;
  httplib::Server http_;
  int port_ = 0;
  std::atomic<bool> runStarted_{false};
  std::atomic<bool> runFinished_{false};
  std::atomic<bool> stopRequested_{false};
};

}  // namespace tpv::server
