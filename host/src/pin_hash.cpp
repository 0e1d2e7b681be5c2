#include "pin_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "base64.h"

namespace tpv::host {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256$";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr int kMaxIterations = 10'000'000;

std::string derive(std::string_view pin, std::string_view salt, int iterations, std::size_t bytes) {
  std::string out(bytes, '\0');
  if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(bytes),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return out;
}

std::string toBase64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

bool sameBytes(std::string_view a, std::string_view b) {
  // The length is not secret (32 bytes, or the typed PIN's); the contents are.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string hashPinWithSalt(std::string_view pin, std::string_view salt, int iterations) {
  return std::string(kScheme) + std::to_string(iterations) + "$" + toBase64(salt) + "$" +
         toBase64(derive(pin, salt, iterations, kHashBytes));
}

std::string hashPin(std::string_view pin, int iterations) {
  std::string salt(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
    throw std::runtime_error("no random bytes for a PIN salt");
  return hashPinWithSalt(pin, salt, iterations);
}

PinCheck verifyPin(std::string_view typed, std::string_view stored) {
  if (stored.empty()) return {};
  if (stored.substr(0, kScheme.size()) != kScheme) return {sameBytes(typed, stored), true};

  const std::string_view rest = stored.substr(kScheme.size());
  const auto first = rest.find('$');
  const auto second = first == std::string_view::npos ? first : rest.find('$', first + 1);
  if (second == std::string_view::npos || rest.find('$', second + 1) != std::string_view::npos) return {};
  const std::string_view iterText = rest.substr(0, first);
  int iterations = 0;
  const auto [end, ec] = std::from_chars(iterText.data(), iterText.data() + iterText.size(), iterations);
  if (ec != std::errc() || end != iterText.data() + iterText.size() || iterations < 1 || iterations > kMaxIterations)
    return {};
  std::string salt;
  std::string expected;
  try {
    salt = decodeBase64(rest.substr(first + 1, second - first - 1));
    expected = decodeBase64(rest.substr(second + 1));
  } catch (const Base64Error&) {
    return {};
  }
  if (expected.empty()) return {};
  return {sameBytes(derive(typed, salt, iterations, expected.size()), expected), false};
}

bool isPinFormat(std::string_view pin) {
  if (pin.size() != 4) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace tpv::host
