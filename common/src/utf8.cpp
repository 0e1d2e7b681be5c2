/*
 * Walks text one UTF-8 sequence at a time, with a length of 0 marking bytes that are not valid. On
 * that walk rest the validity test, the lossy repair and the search for control, direction and
 * separator characters in names.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstdio>

namespace tpv::common {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid; its
// code point in `cp`.
std::size_t sequenceLength(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  cp = c;
  if (c < 0x80) return 1;
  std::size_t len;
  if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the text is invalid; testing it first keeps the loop below
  // within bounds.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range: C0 80 has two bytes but
  // decodes to 0, which needs only one.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

std::size_t sequenceLength(std::string_view s, std::size_t i) {
  std::uint32_t ignored = 0;
  return sequenceLength(s, i, ignored);
}

bool isUnsafeInName(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)   // C0, DEL, C1 controls
         || cp == 0x061C || cp == 0x200E || cp == 0x200F  // direction marks
         || cp == 0x2028 || cp == 0x2029                   // line and paragraph separators
         || (cp >= 0x202A && cp <= 0x202E)                 // embeddings and overrides
         || (cp >= 0x2066 && cp <= 0x2069);                // isolates
}

}  // namespace

std::optional<char32_t> firstUnsafeNameCharacter(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = 0;
    const auto n = sequenceLength(s, i, cp);
    // Invalid bytes are reported as U+FFFD, having no code point of their own.
    if (n == 0) return U'\uFFFD';
    if (isUnsafeInName(cp)) return static_cast<char32_t>(cp);
    i += n;
  }
  return std::nullopt;
}

std::string codePointName(char32_t cp) {
  char text[16];
  // Pads to four digits, so 0x1F gives "U+001F"; larger values use as many as they need.
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto n = sequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string toUtf8Lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto n = sequenceLength(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte so that valid text right after it survives: C3 followed by "A" gives
      // the replacement character and then "A".
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace tpv::common
