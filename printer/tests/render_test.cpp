#include <gtest/gtest.h>

#include "config.h"
#include "markup.h"
#include "renderer.h"

using namespace tpv::printer;

namespace {

PrinterConfig configFor(const std::string& extra) {
  return parseConfig(R"({"interface":"file:/dev/null","characterSet":"WPC1252")" + extra + "}");
}

std::string render(const PrinterConfig& config, std::string_view markup, bool drawer = false) {
  Renderer renderer(config);
  return renderer.renderJob(parseMarkup(markup), drawer);
}

std::string b(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The shape of the terminal's own tickets: centred bold title, left-aligned
// body with accents and euro sign, cut.
constexpr std::string_view kTicket =
    "[ALIGN:CENTER]\n[BOLD:ON]TPV[BOLD:OFF]\n[ALIGN:LEFT]\nCafé 1,50 €\n[CUT]";

}  // namespace

struct TypeCase {
  const char* type;
  std::string expected;
};

class PrinterTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(PrinterTypeTest, RendersTheTicketMarkupToExactBytes) {
  const auto& c = GetParam();
  EXPECT_EQ(render(configFor(std::string(R"(,"type":")") + c.type + "\""), kTicket), c.expected);
}

const std::string kBody = "Caf\xE9 1,50 \x80\n";

INSTANTIATE_TEST_SUITE_P(
    AllTypes, PrinterTypeTest,
    ::testing::Values(
        TypeCase{"epson", b({0x1B, '@', 0x1B, 't', 16, 0x1B, 'R', 0}) + b({0x1B, 'a', 1}) + b({0x1B, 'E', 1}) +
                              "TPV\n" + b({0x1B, 'a', 0}) + b({0x1B, 'E', 0}) + kBody +
                              b({0x1B, 'd', 4, 0x1D, 'V', 1})},
        TypeCase{"tanca", b({0x1B, '@', 0x1B, 't', 16, 0x1B, 'R', 0}) + b({0x1B, 'a', 1}) + b({0x1B, 'E', 1}) +
                              "TPV\n" + b({0x1B, 'a', 0}) + b({0x1B, 'E', 0}) + kBody +
                              b({0x1B, 'd', 4, 0x1D, 'V', 1})},
        TypeCase{"star", b({0x1B, '@', 0x1B, 0x1D, 't', 32, 0x1B, 'R', 0}) + b({0x1B, 0x1D, 'a', 1}) +
                             b({0x1B, 'E'}) + "TPV\n" + b({0x1B, 0x1D, 'a', 0}) + b({0x1B, 'F'}) + kBody +
                             b({0x1B, 'd', 3})},
        TypeCase{"daruma", b({0x1B, '@'}) + b({0x1B, 'j', 1}) + b({0x1B, 'E'}) + "TPV\n" + b({0x1B, 'j', 0}) +
                               b({0x1B, 'F'}) + kBody + b({0x0A, 0x0A, 0x0A, 0x0A, 0x1B, 'm'})}),
    [](const auto& info) { return std::string(info.param.type); });

TEST(Render, SelectsTheConfiguredCodePagePerPrinterFamily) {
  const struct {
    const char* config;
    std::string header;
  } cases[] = {
      {R"({"interface":"file:x","characterSet":"PC858_EURO"})", b({0x1B, '@', 0x1B, 't', 19, 0x1B, 'R', 0})},
      {R"({"interface":"file:x","characterSet":"PC850_MULTILINGUAL"})", b({0x1B, '@', 0x1B, 't', 2, 0x1B, 'R', 0})},
      {R"({"interface":"file:x"})", b({0x1B, '@', 0x1B, 't', 18, 0x1B, 'R', 0})},
      {R"({"interface":"file:x","characterSet":"SLOVENIA"})", b({0x1B, '@', 0x1B, 't', 0, 0x1B, 'R', 14})},
      {R"({"interface":"file:x","type":"star","characterSet":"PC858_EURO"})",
       b({0x1B, '@', 0x1B, 0x1D, 't', 4, 0x1B, 'R', 0})},
      {R"({"interface":"file:x","type":"star","characterSet":"PC852_LATIN2"})",
       b({0x1B, '@', 0x1B, 0x1D, 't', 5, 0x1B, 'R', 0})},
  };
  for (const auto& c : cases) {
    const PrinterConfig config = parseConfig(c.config);
    EXPECT_EQ(Renderer(config).jobHeader(), c.header) << c.config;
  }
}

TEST(Render, CashDrawerPulseOnPinTwoWithExplicitTimes) {
  const PrinterConfig config = configFor("");
  const std::string header = Renderer(config).jobHeader();
  const std::string pulse = b({0x1B, 'p', 0, 25, 250});
  // The flag opens the drawer right after the reset, before the ticket prints.
  EXPECT_EQ(render(config, "Hola", true), header + pulse + "Hola\n");
  // The marker inside the sequence opens it where it stands.
  EXPECT_EQ(render(config, "Hola\n[CASH_DRAWER]"), header + "Hola\n" + pulse);
  EXPECT_EQ(Renderer(configFor(R"(,"type":"star")")).commands().openCashDrawer(), b({0x1B, 0x07, 20, 20, 0x07}));
}

TEST(Render, InlineBoldLeavesTheRestOfTheLinePlain) {
  const PrinterConfig config = configFor("");
  const std::string header = Renderer(config).jobHeader();
  EXPECT_EQ(render(config, "Total: [BOLD:ON]9,00[BOLD:OFF] EUR"),
            header + "Total: " + b({0x1B, 'E', 1}) + "9,00" + b({0x1B, 'E', 0}) + " EUR\n");
  // An unclosed bold carries on and is switched off at the end of the job.
  EXPECT_EQ(render(config, "[BOLD:ON]A\nB"), header + b({0x1B, 'E', 1}) + "A\nB\n" + b({0x1B, 'E', 0}));
}

TEST(Render, BreaksLongLinesAsConfigured) {
  const std::string text = "Tostada con tomate y aceite de oliva virgen extra";  // 49 characters
  const struct {
    const char* breakLine;
    std::string body;
  } cases[] = {
      {"WORD", "Tostada con tomate y aceite de\noliva virgen extra\n"},
      {"CHARACTER", "Tostada con tomate y aceite de o\nliva virgen extra\n"},
      {"NONE", text + "\n"},
  };
  for (const auto& c : cases) {
    const PrinterConfig config = configFor(std::string(R"(,"width":32,"breakLine":")") + c.breakLine + "\"");
    EXPECT_EQ(render(config, text), Renderer(config).jobHeader() + c.body) << c.breakLine;
  }
  // A word longer than the line is cut; "EUR" counts as three columns.
  const PrinterConfig narrow = parseConfig(R"({"interface":"file:x","width":32,"characterSet":"PC850_MULTILINGUAL"})");
  EXPECT_EQ(render(narrow, std::string(40, 'x')),
            Renderer(narrow).jobHeader() + std::string(32, 'x') + "\n" + std::string(8, 'x') + "\n");
  EXPECT_EQ(render(narrow, std::string(28, 'x') + " 5 €"),
            Renderer(narrow).jobHeader() + std::string(28, 'x') + " 5\nEUR\n");
}

TEST(Render, RulersUseTheConfiguredLineCharacter) {
  const PrinterConfig config = configFor(R"(,"lineCharacter":"=")");
  EXPECT_EQ(render(config, std::string(32, '-') + "\nA-B"),
            Renderer(config).jobHeader() + std::string(32, '=') + "\nA-B\n");
}

TEST(Render, MarkersMustFillTheWholeLine) {
  const PrinterConfig config = configFor("");
  EXPECT_EQ(render(config, "Pulse [CUT] para cortar"), Renderer(config).jobHeader() + "Pulse [CUT] para cortar\n");
  // The client sends Windows line ends from some editors: markers still work.
  EXPECT_EQ(render(config, "[ALIGN:CENTER]\r\nA\r\n"), Renderer(config).jobHeader() + b({0x1B, 'a', 1}) + "A\n");
}

TEST(Markup, RecognisesTheSettingsScreenScriptsOnly) {
  const auto test = parseScript("isConnected,execute,raw(Hello World)");
  ASSERT_TRUE(test.has_value());
  ASSERT_EQ(test->size(), 3u);
  EXPECT_EQ((*test)[0].kind, ScriptStep::Kind::IsConnected);
  EXPECT_EQ((*test)[1].kind, ScriptStep::Kind::Execute);
  EXPECT_EQ((*test)[2].kind, ScriptStep::Kind::Raw);
  EXPECT_EQ((*test)[2].argument, "Hello World");
  const auto withComma = parseScript("raw(1,50 EUR)");
  ASSERT_TRUE(withComma.has_value());
  EXPECT_EQ((*withComma)[0].argument, "1,50 EUR");

  EXPECT_FALSE(parseScript("Cafe con leche, tostada").has_value());
  EXPECT_FALSE(parseScript("isConnected\nexecute").has_value());
  EXPECT_FALSE(parseScript("").has_value());
  EXPECT_TRUE(isTestConnectionMarker("[TEST_CONNECTION]"));
  EXPECT_FALSE(isTestConnectionMarker("[TEST_CONNECTION]\nHola"));
}
