/*
 * Feeds settings text straight to parseConfig and checks the resulting values or the error. The
 * accepted cases cover defaults, the full set of options and settings that were serialised twice.
 * The rejected ones must throw PrinterError with the Config code and a message that names the
 * cause, since any other exception would fail the test.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "config.h"
#include "errors.h"

using namespace tpv::printer;

TEST(Config, MissingKeysTakeTheTerminalDefaults) {
  // The interface is the one key without a default; an empty object is rejected further down.
  const PrinterConfig c = parseConfig(R"({"interface":"tcp://10.0.0.5"})");
  EXPECT_EQ(c.type, PrinterType::Epson);
  EXPECT_EQ(c.codePage->name, "PC852_LATIN2");
  EXPECT_FALSE(c.removeSpecialCharacters);
  EXPECT_EQ(c.lineCharacter, '-');
  EXPECT_EQ(c.breakLine, BreakLine::Word);
  EXPECT_EQ(c.width, 48);
  EXPECT_EQ(c.timeout.count(), 3000);
  EXPECT_EQ(c.baudRate, 9600);
}

TEST(Config, ReadsTheOptionsTheClientKeeps) {
  const PrinterConfig c = parseConfig(
      R"({"type":"star","interface":"//COM3","characterSet":"WPC1252","removeSpecialCharacters":true,)"
      R"("lineCharacter":"=","breakLine":"CHARACTER","width":32,"options":{"timeout":5000,"baudRate":19200}})");
  EXPECT_EQ(c.type, PrinterType::Star);
  EXPECT_EQ(c.interface, "//COM3");
  EXPECT_EQ(c.codePage->name, "WPC1252");
  EXPECT_TRUE(c.removeSpecialCharacters);
  EXPECT_EQ(c.lineCharacter, '=');
  EXPECT_EQ(c.breakLine, BreakLine::Character);
  EXPECT_EQ(c.width, 32);
  // Derived from the width: 32 characters of 12 dots each make 384 dots.
  EXPECT_EQ(c.printableDots(), 384);
  EXPECT_EQ(c.timeout.count(), 5000);
  EXPECT_EQ(c.baudRate, 19200);
}

TEST(Config, AcceptsSettingsStoredAsSerialisedText) {
  // The outer JSON value is a string, and its content is parsed again as the settings object.
  const PrinterConfig c = parseConfig(R"("{\"type\":\"tanca\",\"interface\":\"tcp://10.0.0.9:9101\"}")");
  EXPECT_EQ(c.type, PrinterType::Tanca);
  EXPECT_EQ(c.interface, "tcp://10.0.0.9:9101");
}

TEST(Config, RejectsSettingsNestedTooDeepBeforeParsingThem) {
  // Balanced brackets keep the text well formed, so depth is the only ground for refusing it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deepInside = R"({"interface":"tcp://x","options":)" + deep + "}";
  // Dumping a string yields a quoted and escaped JSON string, so here the nesting shows only after
  // the first unwrapping.
  const std::string deepAsText = nlohmann::json(deepInside).dump();  // settings stored already serialised
  for (const std::string& text : {deep, deepInside, deepAsText}) {
    try {
      parseConfig(text);
      ADD_FAILURE() << "accepted: " << text.substr(0, 40);
    } catch (const PrinterError& e) {
      EXPECT_EQ(e.code(), ExitCode::Config);
      // Looking for the word about levels tells the depth limit apart from an ordinary syntax
      // error, which has the same exit code.
      EXPECT_NE(std::string(e.what()).find("niveles"), std::string::npos) << e.what();
    }
  }
}

TEST(Config, RejectsMalformedSettingsWithTheReason) {
  // The rows run from text that is not JSON, through JSON of the wrong shape, to single values of
  // the wrong type or outside the accepted set. The star row pairs a known type with a known
  // character set that this type cannot use.
  const struct {
    const char* json;
    const char* mentions;
  } cases[] = {
      {"", "JSON"},
      {"{\"interface\": \"tcp://x\"", "JSON"},
      {"42", "objeto"},
      {R"("not json")", "JSON"},
      {"{}", "interface"},
      {R"({"interface":"  "})", "interface"},
      {R"({"interface":7})", "interface"},
      {R"({"interface":"tcp://x","type":"brother"})", "brother"},
      {R"({"interface":"tcp://x","characterSet":"UTF8"})", "UTF8"},
      {R"({"interface":"tcp://x","type":"star","characterSet":"ISO8859_15_LATIN9"})", "Star"},
      {R"({"interface":"tcp://x","breakLine":"SOMETIMES"})", "breakLine"},
      {R"({"interface":"tcp://x","lineCharacter":"--"})", "lineCharacter"},
      {R"({"interface":"tcp://x","width":40})", "width"},
      {R"({"interface":"tcp://x","options":{"timeout":"3000"}})", "timeout"},
      {R"({"interface":"tcp://x","options":{"timeout":-5}})", "timeout"},
      {R"({"interface":"tcp://x","options":{"baudRate":12345}})", "baudRate"},
      {R"({"interface":"tcp://x","removeSpecialCharacters":"yes"})", "removeSpecialCharacters"},
  };
  for (const auto& c : cases) {
    try {
      parseConfig(c.json);
      // Reached only when parseConfig returns, so settings accepted by mistake are reported
      // instead of passing silently.
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const PrinterError& e) {
      EXPECT_EQ(e.code(), ExitCode::Config) << c.json;
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}
