// Strict standard Base64 (alphabet with '+' and '/', '=' padding required).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tpv::host {

struct Base64Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws Base64Error naming the offending symbol and offset.
std::string decodeBase64(std::string_view text);

}  // namespace tpv::host
