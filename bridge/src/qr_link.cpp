#include "qr_link.h"

namespace aeat {

std::string urlEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string qrUrl(const std::string& baseUrl, const std::string& nif, const std::string& numSerie,
                  const std::string& fecha, const std::string& importe) {
  return baseUrl + "?nif=" + urlEncode(nif) + "&numserie=" + urlEncode(numSerie) + "&fecha=" + urlEncode(fecha) +
         "&importe=" + urlEncode(importe);
}

}  // namespace aeat
