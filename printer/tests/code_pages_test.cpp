#include <gtest/gtest.h>

#include "code_pages.h"

using namespace tpv::printer;

namespace {

std::string encodeWith(const char* page, std::string_view text, bool asciiOnly = false) {
  const CodePageInfo* info = findCodePage(page);
  EXPECT_NE(info, nullptr) << page;
  return TextEncoder(*info, asciiOnly).encode(text);
}

}  // namespace

TEST(CodePages, ListsTheThirtySevenCharacterSetsOfTheSettingsForm) {
  EXPECT_EQ(allCodePages().size(), 37u);
  EXPECT_NE(findCodePage("pc858_euro"), nullptr);
  EXPECT_EQ(findCodePage("UTF8"), nullptr);
}

struct EncodingCase {
  const char* page;
  const char* text;
  bool asciiOnly;
  std::string expected;
};

class EncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, EncodesByteByByte) {
  const auto& c = GetParam();
  EXPECT_EQ(encodeWith(c.page, c.text, c.asciiOnly), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Spanish, EncodingTest,
    ::testing::Values(
        // PC858 is PC850 with the euro sign at 0xD5.
        EncodingCase{"PC858_EURO", "Café 1,50 €", false, std::string("Caf\x82 1,50 \xD5")},
        EncodingCase{"WPC1252", "Café 1,50 €", false, std::string("Caf\xE9 1,50 \x80")},
        // PC850 has no euro sign: amounts keep their unit as "EUR".
        EncodingCase{"PC850_MULTILINGUAL", "Café 1,50 €", false, std::string("Caf\x82 1,50 EUR")},
        EncodingCase{"PC858_EURO", "Año ñÑ ¡¿", false, std::string("A\xA4o \xA4\xA5 \xAD\xA8")},
        EncodingCase{"WPC1252", "Añadir Ñandú", false, std::string("A\xF1" "adir \xD1" "and\xFA")},
        // The default PC852 has é but neither ñ nor €.
        EncodingCase{"PC852_LATIN2", "Café España €", false, std::string("Caf\x82 Espana EUR")},
        EncodingCase{"PC437_USA", "Pingüino ñ €", false, std::string("Ping\x81ino \xA4 EUR")},
        // removeSpecialCharacters: plain ASCII only.
        EncodingCase{"WPC1252", "Café 1,50 € ñ ¿sí?", true, std::string("Cafe 1,50 EUR n ?si?")},
        // Text can never smuggle printer commands; unknown characters print as "?".
        EncodingCase{"WPC1252", "A\x1b@B\tC\x7f", false, std::string("A@B C")},
        EncodingCase{"WPC1252", "Bar 🌰 ✓", false, std::string("Bar ? ?")},
        EncodingCase{"WPC1252", "Bar 🌰", true, std::string("Bar ")},
        // Malformed UTF-8 becomes "?" without losing the rest of the line.
        EncodingCase{"WPC1252", "a\xC3(b\xE2\x82", false, std::string("a?(b??")},
        // A decomposed accent (e + combining acute) prints as é where the page has it...
        EncodingCase{"WPC1252", "Cafe\xCC\x81", false, std::string("Caf\xE9")},
        EncodingCase{"PC858_EURO", "Cafe\xCC\x81", false, std::string("Caf\x82")},
        // ...and as the plain letter where it has not, or in plain ASCII.
        EncodingCase{"PC866_CYRILLIC2", "Ca\xCC\x81ntaro", false, std::string("Cantaro")},
        EncodingCase{"WPC1252", "Cafe\xCC\x81", true, std::string("Cafe")}),
    [](const auto& info) { return std::string(info.param.page) + "_" + std::to_string(info.index); });

// Latin letters a page lacks print as the plain letter, never as "?".
INSTANTIATE_TEST_SUITE_P(
    LatinLetters, EncodingTest,
    ::testing::Values(
        EncodingCase{"WPC1252", "Łódź ąę", false, std::string("L\xF3" "dz ae")},
        EncodingCase{"PC858_EURO", "Żubrówka ł", false, std::string("Zubr\xA2wka l")},
        EncodingCase{"PC437_USA", "Šljivovica Đurđevak", false, std::string("Sljivovica Durdevak")},
        EncodingCase{"WPC1252", "Cerveza ǅ ħ ı", false, std::string("Cerveza Dz h i")},
        EncodingCase{"WPC1252", "Łódź", true, std::string("Lodz")},
        // PC852 has these Polish letters itself: they are not folded there.
        EncodingCase{"PC852_LATIN2", "ął", false, std::string("\xA5\x88")},
        // Not a Latin letter: still "?".
        EncodingCase{"WPC1252", "Ωβ", false, std::string("??")}),
    [](const auto& info) { return std::string(info.param.page) + "_" + std::to_string(info.index); });

TEST(CodePages, EveryPageKeepsPrintableAsciiExceptNationalVariants) {
  for (const auto& page : allCodePages()) {
    if (page.name == "SLOVENIA" || page.name == "JAPAN" || page.name == "TCVN_VIETNAMESE") continue;
    EXPECT_EQ(TextEncoder(page, false).encode("Mesa 3: 2x Cafe = 3.00"), "Mesa 3: 2x Cafe = 3.00") << page.name;
  }
}
