#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

using tpv::common::isValidUtf8;
using tpv::common::toUtf8Lossy;

TEST(Utf8, ValidatesShortestFormOnly) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"Caña de cerveza", true},
      {"\xE2\x82\xAC", true},          // euro sign
      {"\xF0\x9F\x8D\xBA", true},      // beer mugs, four bytes
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF, the last code point
      {"\xC0\xAF", false},             // overlong '/'
      {"\xE0\x80\xAF", false},         // overlong, three bytes
      {"\xED\xA0\x80", false},         // a surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xC3", false},                 // cut short
      {"abc\x80", false},              // lone continuation byte
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Utf8, LossyReplacesEachBadByte) {
  EXPECT_EQ(toUtf8Lossy("Caña"), "Caña");
  EXPECT_EQ(toUtf8Lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(toUtf8Lossy("\xC3"), "\xEF\xBF\xBD");
  EXPECT_EQ(toUtf8Lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

namespace tpv::common {
namespace {

TEST(Utf8, NamesRefuseControlAndDirectionCharacters) {
  const struct {
    std::string text;
    std::optional<char32_t> unsafe;
  } cases[] = {
      {"Caña con limón", std::nullopt},
      {"Ñoño's Bar & Grill — 2º", std::nullopt},
      {"مقهى", std::nullopt},                  // right-to-left letters are letters
      {"שלום 1", std::nullopt},
      {"Café\u200B", std::nullopt},            // a zero-width space is no direction change
      {"", std::nullopt},
      {"a\tb", U'\t'},
      {"a\nb", U'\n'},
      {"a\rb", U'\r'},
      {std::string("a\0b", 3), U'\0'},
      {"\x1b[2J", U'\x1b'},
      {"a\x7f", U'\x7f'},
      {"a\u0085b", U'\u0085'},                 // C1 next line
      {"a\u009bb", U'\u009b'},                 // C1 control sequence introducer
      {"a\u2028b", U'\u2028'},
      {"a\u2029b", U'\u2029'},
      {"Ana\u202Egnp.exe", U'\u202E'},         // right-to-left override
      {"\u202Aa", U'\u202A'},
      {"\u202Ba", U'\u202B'},
      {"\u202Ca", U'\u202C'},
      {"\u202Da", U'\u202D'},
      {"a\u2066b", U'\u2066'},
      {"a\u2067b", U'\u2067'},
      {"a\u2068b", U'\u2068'},
      {"a\u2069b", U'\u2069'},
      {"a\u200Eb", U'\u200E'},
      {"a\u200Fb", U'\u200F'},
      {"a\u061Cb", U'\u061C'},
      {"ok\u202E\n", U'\u202E'},               // the first one is named
      {"a\xFF", U'\uFFFD'},                    // not UTF-8
  };
  for (const auto& c : cases)
    EXPECT_EQ(firstUnsafeNameCharacter(c.text), c.unsafe) << c.text << " " << codePointName(c.unsafe.value_or(0));
  EXPECT_EQ(codePointName(U'\u202E'), "U+202E");
  EXPECT_EQ(codePointName(U'\t'), "U+0009");
}

}  // namespace
}  // namespace tpv::common
