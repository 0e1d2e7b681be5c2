#pragma once
#include <chrono>
#include <string>

namespace aeat {

struct HttpResult {
  bool reached = false;  // false: no HTTP answer at all (DNS, TCP, TLS, time-out)
  long status = 0;
  std::string body;
  std::string error;  // transport error text, never containing secrets
};

// Client certificate for AEAT's mutual TLS. Kept out of logs and answers.
struct TlsIdentity {
  std::string pfxPath;
  std::string pfxPassword;
  std::string caFile;  // optional extra trust anchors (tests, private CAs)
};

class SoapTransport {
 public:
  virtual ~SoapTransport() = default;
  virtual HttpResult post(const std::string& url, const std::string& soapXml) = 0;
  // Cheap reachability probe (connection and TLS handshake only).
  virtual bool probe(const std::string& url) = 0;
};

// libcurl over HTTPS with a PKCS#12 client certificate.
class CurlSoapTransport : public SoapTransport {
 public:
  CurlSoapTransport(TlsIdentity identity, std::chrono::seconds timeout);
  HttpResult post(const std::string& url, const std::string& soapXml) override;
  bool probe(const std::string& url) override;

 private:
  TlsIdentity identity_;
  std::chrono::seconds timeout_;
};

}  // namespace aeat
