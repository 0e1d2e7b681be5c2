#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "invoice_service.h"
#include "query_service.h"

namespace httplib {
class Server;
}

namespace aeat {

struct ApiConfig {
  std::vector<std::string> extraOrigins;  // --allow-origin
  std::string qrBaseUrl;
  std::string environment;  // test / production
  bool simulated = false;
  std::string endpointLabel;  // what /api/health/soap reports
};

// The bridge's HTTP face on loopback: JSON envelopes, CORS for the
// terminal's own origins only, and a Host check against DNS rebinding.
class HttpApi {
 public:
  HttpApi(InvoiceService& service, QueryService& queries, ApiConfig config);
  ~HttpApi();

  // port 0 picks a free one; returns the bound port or -1.
  int bind(int port);
  void listen();  // blocks until stop()
  void stop();
  bool isOriginAllowed(const std::string& origin) const;
  bool isHostAllowed(const std::string& host) const;

 private:
  void routes();

  InvoiceService& service_;
  QueryService& queries_;
  ApiConfig config_;
  std::set<std::string> origins_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
};

}  // namespace aeat
