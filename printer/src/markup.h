#pragma once
// The print-sequence markup: one command or one text line per line.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_set.h"

namespace tpv::printer {

struct TextRun {
  std::string text;  // UTF-8
  bool bold = false;
};

struct TextLine { std::vector<TextRun> runs; };
struct AlignOp { Alignment alignment; };
struct CutOp {};
struct ImageOp { std::string path; };
struct QrOp { std::string data; };
struct CashDrawerOp {};

using MarkupOp = std::variant<TextLine, AlignOp, CutOp, ImageOp, QrOp, CashDrawerOp>;

// Bold state is carried across lines, so "[BOLD:ON]" on a line of its own
// makes the following text lines bold until "[BOLD:OFF]".
std::vector<MarkupOp> parseMarkup(std::string_view sequence);

// True when the sequence is exactly the connection-test marker.
bool isTestConnectionMarker(std::string_view sequence);

// The settings screen's one-line command scripts, such as "isConnected" or
// "isConnected,execute,raw(Hello World)".
struct ScriptStep {
  enum class Kind { IsConnected, Execute, Raw, Println, Cut, OpenCashDrawer } kind;
  std::string argument;
};

// Steps of the script, or nothing when the sequence is ordinary markup.
std::optional<std::vector<ScriptStep>> parseScript(std::string_view sequence);

}  // namespace tpv::printer
