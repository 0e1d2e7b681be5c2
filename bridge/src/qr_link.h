#pragma once
#include <string>

namespace aeat {

// Percent-encodes everything but RFC 3986 unreserved characters (UTF-8 bytes).
std::string urlEncode(const std::string& text);

// AEAT's verification link for an invoice (what the ticket's QR carries).
std::string qrUrl(const std::string& baseUrl, const std::string& nif, const std::string& numSerie,
                  const std::string& fechaDdMmYyyy, const std::string& importe);

}  // namespace aeat
