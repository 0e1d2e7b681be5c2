#include "base64.h"

#include <array>
#include <cstdint>

namespace tpv::host {
namespace {

constexpr std::array<std::int8_t, 256> makeTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kTable = makeTable();

[[noreturn]] void invalidSymbol(std::string_view text, std::size_t offset, const char* what = "Invalid symbol") {
  throw Base64Error(std::string(what) + " " + std::to_string(static_cast<unsigned char>(text[offset])) +
                    ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) throw Base64Error("Invalid input length");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::uint32_t sextets[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      std::size_t pos = i + static_cast<std::size_t>(k);
      char c = text[pos];
      if (c == '=') {
        // Padding only in the last quantum, only in its last two places,
        // and nothing but padding after it.
        if (!last || k < 2) invalidSymbol(text, pos);
        ++padding;
        sextets[k] = 0;
        continue;
      }
      if (padding > 0) invalidSymbol(text, pos);
      auto v = kTable[static_cast<unsigned char>(c)];
      if (v < 0) invalidSymbol(text, pos);
      sextets[k] = static_cast<std::uint32_t>(v);
    }
    std::uint32_t n = (sextets[0] << 18) | (sextets[1] << 12) | (sextets[2] << 6) | sextets[3];
    // Bits beyond the data must be zero, so each byte string has one encoding.
    if (padding == 2 && (sextets[1] & 0x0F) != 0) invalidSymbol(text, i + 1, "Invalid last symbol");
    if (padding == 1 && (sextets[2] & 0x03) != 0) invalidSymbol(text, i + 2, "Invalid last symbol");
    out += static_cast<char>((n >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace tpv::host
