#pragma once
// Character sets the printer can be switched to, and the UTF-8 -> code page
// encoder used for every text line.
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tpv::printer {

struct CodePageInfo {
  std::string_view name;        // configuration value, e.g. "PC858_EURO"
  std::string_view iconvName;   // glibc iconv charset used to build the table
  int escposTable;              // ESC t n
  int escposInternational;      // ESC R n
  int starTable;                // Star line mode ESC GS t n; -1 = not offered
};

std::span<const CodePageInfo> allCodePages();
// Case-insensitive lookup; nullptr when the name is unknown.
const CodePageInfo* findCodePage(std::string_view name);

// Decodes UTF-8; malformed bytes become U+FFFD so bad input never aborts a ticket.
std::u32string decodeUtf8(std::string_view text);

class TextEncoder {
 public:
  // asciiOnly: the "removeSpecialCharacters" mode, plain ASCII with accents
  // stripped and anything else dropped.
  TextEncoder(const CodePageInfo& page, bool asciiOnly);

  // Bytes that print one character: its code page byte, an ASCII stand-in
  // ("EUR" for the euro sign, "n" for an unavailable n-tilde), "?" or nothing.
  std::string encodeChar(char32_t c) const;
  std::string encode(std::string_view utf8) const;

 private:
  std::string fallback(char32_t c) const;
  std::unordered_map<char32_t, unsigned char> table_;
  bool asciiOnly_;
};

}  // namespace tpv::printer
