// UTF-8 checks for text that must reach JSON or SQLite readers intact:
// shortest form only, no surrogates, nothing above U+10FFFF.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tpv::common {

bool isValidUtf8(std::string_view s);
// Invalid sequences become U+FFFD.
std::string toUtf8Lossy(std::string_view s);

// The first character that must not appear in a name other people see
// (staff, devices, customers, products, categories): a control character
// (C0, DEL, C1), a line or paragraph separator, or a bidirectional
// formatting character (the marks U+061C, U+200E, U+200F, the embeddings and
// overrides U+202A-U+202E, the isolates U+2066-U+2069), which can hide or
// reorder the text around it. U+FFFD for text that is not UTF-8; nullopt
// when there is none.
std::optional<char32_t> firstUnsafeNameCharacter(std::string_view s);

// "U+202E".
std::string codePointName(char32_t cp);

}  // namespace tpv::common
