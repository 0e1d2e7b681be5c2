#include "code_pages.h"

#include <iconv.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace tpv::printer {

namespace {

// ESC t numbers follow Epson's table; Star line mode numbers its pages
// differently and lacks several, so those printers reject them up front.
constexpr std::array<CodePageInfo, 37> kCodePages{{
    {"PC437_USA", "CP437", 0, 0, 1},
    {"PC850_MULTILINGUAL", "CP850", 2, 0, 4},  // Star has no 850: 858 is a superset
    {"PC860_PORTUGUESE", "CP860", 3, 0, 6},
    {"PC863_CANADIAN_FRENCH", "CP863", 4, 0, 8},
    {"PC865_NORDIC", "CP865", 5, 0, 9},
    {"PC851_GREEK", "CP851", 11, 0, 16},
    {"PC857_TURKISH", "CP857", 13, 0, 12},
    {"PC737_GREEK", "CP737", 14, 0, 15},
    {"ISO8859_7_GREEK", "ISO-8859-7", 15, 0, -1},
    {"WPC1252", "CP1252", 16, 0, 32},
    {"PC866_CYRILLIC2", "CP866", 17, 0, 10},
    {"PC852_LATIN2", "CP852", 18, 0, 5},
    {"SLOVENIA", "JUS_I.B1.002", 0, 14, -1},
    {"PC858_EURO", "CP858", 19, 0, 4},
    {"WPC775_BALTIC_RIM", "CP775", 33, 0, -1},
    {"PC855_CYRILLIC", "CP855", 34, 0, 11},
    {"PC861_ICELANDIC", "CP861", 35, 0, 7},
    {"PC862_HEBREW", "CP862", 36, 0, 13},
    {"PC864_ARABIC", "CP864", 37, 0, 14},
    {"PC869_GREEK", "CP869", 38, 0, 17},
    {"ISO8859_2_LATIN2", "ISO-8859-2", 39, 0, -1},
    {"ISO8859_15_LATIN9", "ISO-8859-15", 40, 0, -1},
    {"PC1125_UKRANIAN", "CP1125", 44, 0, -1},
    {"WPC1250_LATIN2", "CP1250", 45, 0, 33},
    {"WPC1251_CYRILLIC", "CP1251", 46, 0, 34},
    {"WPC1253_GREEK", "CP1253", 47, 0, -1},
    {"WPC1254_TURKISH", "CP1254", 48, 0, -1},
    {"WPC1255_HEBREW", "CP1255", 49, 0, -1},
    {"WPC1256_ARABIC", "CP1256", 50, 0, -1},
    {"WPC1257_BALTIC_RIM", "CP1257", 51, 0, -1},
    {"WPC1258_VIETNAMESE", "CP1258", 52, 0, -1},
    {"KZ1048_KAZAKHSTAN", "RK1048", 53, 0, -1},
    // The East Asian sets select the national variant and half-width
    // katakana; double-byte text is outside what a bar ticket needs.
    {"JAPAN", "SHIFT_JIS", 1, 8, 2},
    {"KOREA", "ASCII", 0, 13, -1},
    {"CHINA", "ASCII", 0, 15, -1},
    {"HK_TW", "ASCII", 0, 0, -1},
    {"TCVN_VIETNAMESE", "TCVN5712-1", 30, 0, -1},
}};

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Which Unicode character each printable byte of the page shows, asked of
// iconv one byte at a time so no hand-copied table can drift from the
// standard mapping.
std::unordered_map<char32_t, unsigned char> buildTable(std::string_view iconvName) {
  std::unordered_map<char32_t, unsigned char> table;
  iconv_t cd = iconv_open("UTF-32LE", std::string(iconvName).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (unsigned b = 0x20; b < 0x7F; ++b) table.emplace(b, static_cast<unsigned char>(b));
    return table;
  }
  for (unsigned b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(b);
    char* inPtr = &in;
    size_t inLeft = 1;
    std::array<unsigned char, 16> out{};
    char* outPtr = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size();
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) continue;
    // Pages with combining accents (CP1258) hold a letter back until flushed.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) continue;
    if (out.size() - outLeft != 4) continue;  // only one-to-one characters
    char32_t cp = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) continue;  // never map onto control codes
    table.emplace(cp, static_cast<unsigned char>(b));   // keeps the lowest byte
  }
  iconv_close(cd);
  return table;
}

// ASCII stand-ins for characters a page may lack. Spanish letters lose only
// their accent; the euro sign becomes "EUR" so an amount never loses its unit.
std::string asciiStandIn(char32_t c) {
  switch (c) {
    case U'€': return "EUR";
    case U'¡': return "!";
    case U'¿': return "?";
    case U'º': return "o";
    case U'ª': return "a";
    case U'·': return ".";
    case U'«': case U'»': case U'“': case U'”': case U'„': return "\"";
    case U'‘': case U'’': case U'‚': case U'´': return "'";
    case U'–': case U'—': case U'−': return "-";
    case U'…': return "...";
    case U'\u00A0': case U'\u2007': case U'\u202F': return " ";
    case U'ß': return "ss";
    case U'Æ': return "AE";
    case U'æ': return "ae";
    case U'Œ': return "OE";
    case U'œ': return "oe";
    case U'Ç': case U'Ć': case U'Č': return "C";
    case U'ç': case U'ć': case U'č': return "c";
    case U'Ñ': case U'Ń': case U'Ň': return "N";
    case U'ñ': case U'ń': case U'ň': return "n";
    default: break;
  }
  struct Range { char32_t from, to; char letter; };
  static constexpr Range kLetters[] = {
      {U'À', U'Å', 'A'}, {U'È', U'Ë', 'E'}, {U'Ì', U'Ï', 'I'}, {U'Ò', U'Ö', 'O'},
      {U'Ø', U'Ø', 'O'}, {U'Ù', U'Ü', 'U'}, {U'Ý', U'Ý', 'Y'}, {U'à', U'å', 'a'},
      {U'è', U'ë', 'e'}, {U'ì', U'ï', 'i'}, {U'ò', U'ö', 'o'}, {U'ø', U'ø', 'o'},
      {U'ù', U'ü', 'u'}, {U'ý', U'ý', 'y'}, {U'ÿ', U'ÿ', 'y'}};
  for (const auto& r : kLetters) {
    if (c >= r.from && c <= r.to) return std::string(1, r.letter);
  }
  return {};
}

// Latin letters that carry their mark in the letter itself, so Unicode gives
// them no decomposition to a plain letter.
char32_t plainLetterOf(char32_t c) {
  switch (c) {
    case U'ł': return U'l';
    case U'Ł': return U'L';
    case U'đ': return U'd';
    case U'Đ': return U'D';
    case U'ħ': return U'h';
    case U'Ħ': return U'H';
    case U'ı': return U'i';
    case U'ŧ': return U't';
    case U'Ŧ': return U'T';
    case U'ƀ': return U'b';
    case U'ƶ': return U'z';
    case U'Ƶ': return U'Z';
    default: return 0;
  }
}

bool isMark(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

std::u32string normalized(const std::u32string& text, bool compatibilityDecomposition) {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* form = compatibilityDecomposition ? icu::Normalizer2::getNFKDInstance(error)
                                                            : icu::Normalizer2::getNFCInstance(error);
  if (U_FAILURE(error) || form == nullptr) return text;
  const icu::UnicodeString in =
      icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
  const icu::UnicodeString out = form->normalize(in, error);
  if (U_FAILURE(error)) return text;
  std::u32string result(static_cast<size_t>(out.countChar32()), U'\0');
  error = U_ZERO_ERROR;
  out.toUTF32(reinterpret_cast<UChar32*>(result.data()), static_cast<int32_t>(result.size()), error);
  return U_FAILURE(error) ? text : result;
}

// The plain Latin letters of a letter with marks (ą → a, ǆ → dž → dz), or
// nothing when it is not such a letter.
std::u32string foldLetter(char32_t c) {
  if (const char32_t plain = plainLetterOf(c)) return std::u32string(1, plain);
  if (!u_isalpha(static_cast<UChar32>(c))) return {};
  std::u32string folded;
  for (char32_t part : normalized(std::u32string(1, c), true)) {
    if (isMark(part)) continue;
    if (const char32_t plain = plainLetterOf(part)) part = plain;
    folded.push_back(part);
  }
  if (folded.empty() || folded == std::u32string(1, c)) return {};
  for (char32_t part : folded) {
    if (part >= 0x80) return {};  // folds to another non-ASCII letter: no plain form
  }
  return folded;
}

}  // namespace

std::span<const CodePageInfo> allCodePages() { return kCodePages; }

const CodePageInfo* findCodePage(std::string_view name) {
  for (const auto& page : kCodePages) {
    if (equalsIgnoreCase(page.name, name)) return &page;
  }
  return nullptr;
}

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    const int extra = (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 0;
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    bool ok = extra > 0;
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= text.size()) { ok = false; break; }
      const unsigned char cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cont & 0x3F);
    }
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(U'\uFFFD');  // skip one byte and resynchronise
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

TextEncoder::TextEncoder(const CodePageInfo& page, bool asciiOnly) : asciiOnly_(asciiOnly) {
  // Tables are built once per page and shared; iconv is not cheap to open.
  static std::mutex mutex;
  static std::unordered_map<std::string_view, std::unordered_map<char32_t, unsigned char>> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(page.name);
  if (it == cache.end()) it = cache.emplace(page.name, buildTable(page.iconvName)).first;
  table_ = it->second;
  if (asciiOnly_) {
    std::erase_if(table_, [](const auto& entry) { return entry.first >= 0x80 || entry.first != entry.second; });
  }
}

std::string TextEncoder::encodeChar(char32_t c) const {
  if (c == U'\t') c = U' ';
  // Control codes in text would reach the printer as commands: drop them.
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return {};
  // Combining accents follow a letter that is already printed.
  if (c >= 0x0300 && c <= 0x036F) return {};
  if (auto it = table_.find(c); it != table_.end()) return std::string(1, static_cast<char>(it->second));
  return fallback(c);
}

std::string TextEncoder::fallback(char32_t c) const {
  const std::string standIn = asciiStandIn(c);
  if (!standIn.empty()) {
    std::string out;
    for (char ch : standIn) out += encodeChar(static_cast<unsigned char>(ch));
    if (!out.empty()) return out;
  }
  // A Latin letter the page lacks prints as its plain letter (ą → a, ł → l).
  const std::u32string folded = foldLetter(c);
  if (!folded.empty()) {
    std::string out;
    for (char32_t part : folded) out += encodeChar(part);
    if (!out.empty()) return out;
  }
  if (asciiOnly_) return {};
  auto q = table_.find(U'?');
  return q == table_.end() ? std::string{} : std::string(1, static_cast<char>(q->second));
}

std::string TextEncoder::encode(std::string_view utf8) const {
  // Composed first, so a letter typed as base + combining accent (e + ´)
  // prints as the page's accented letter when the page has it.
  std::string out;
  for (char32_t c : normalized(decodeUtf8(utf8), false)) out += encodeChar(c);
  return out;
}

}  // namespace tpv::printer
