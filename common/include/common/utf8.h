// UTF-8 checks for text that must reach JSON or SQLite readers intact:
// shortest form only, no surrogates, nothing above U+10FFFF.
#pragma once

#include <string>
#include <string_view>

namespace tpv::common {

bool isValidUtf8(std::string_view s);
// Invalid sequences become U+FFFD.
std::string toUtf8Lossy(std::string_view s);

}  // namespace tpv::common
