// Paths reach the client as JSON text, which must be valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tpv::host {

bool isValidUtf8(std::string_view s);
// Invalid sequences become U+FFFD.
std::string toUtf8Lossy(std::string_view s);

}  // namespace tpv::host
