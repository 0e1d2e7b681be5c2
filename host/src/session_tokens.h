// Random tokens for staff sessions and authorizations, and the hash under
// which a session is stored (the token itself never is).
#pragma once

#include <string>
#include <string_view>

namespace tpv::host {

// 32 random bytes (OpenSSL RAND_bytes) as unpadded base64url: 43 characters.
std::string newSessionToken();

// Hex SHA-256 of a token.
std::string tokenHash(std::string_view token);

}  // namespace tpv::host
