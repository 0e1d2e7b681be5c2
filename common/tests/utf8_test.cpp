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
