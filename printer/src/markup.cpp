/*
 * Splits a print sequence into typed steps, in one of two grammars. parseMarkup goes line by line
 * and yields one op for each, except that a bold marker alone on its line only changes the state
 * that later text lines inherit. parseScript accepts a single line of comma-separated commands and
 * gives up at the first token it does not know, so a text can be tried as a script and still be
 * read as markup. In markup no line is an error: whatever matches no marker becomes text.
 */
#include "markup.h"

namespace tpv::printer {

namespace {

constexpr std::string_view kBoldOn = "[BOLD:ON]";
constexpr std::string_view kBoldOff = "[BOLD:OFF]";

// Returns a view into the caller's text, not a copy, so it is valid only as long as that text.
// Blank input gives an empty view.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// "[NAME:" payload "]" with the payload taken up to the line's last "]", so
// data holding "]" survives.
std::optional<std::string> payloadOf(std::string_view line, std::string_view prefix) {
  // The size test comes first so that back() never sees an empty line. "[QR:]" passes it with 5 >
  // 4 and yields an empty payload, not nullopt.
  if (line.size() <= prefix.size() || line.substr(0, prefix.size()) != prefix || line.back() != ']') {
    return std::nullopt;
  }
  return std::string(line.substr(prefix.size(), line.size() - prefix.size() - 1));
}

// Splits a text line at inline bold markers; `bold` carries the state in and out.
TextLine textLine(std::string_view line, bool& bold) {
  TextLine out;
  std::string current;
  size_t i = 0;
  // Has to run before `bold` changes, because the collected text takes the state in force at that
  // moment. Adjacent markers leave no empty runs.
  auto flush = [&] {
    if (!current.empty()) out.runs.push_back({current, bold});
    current.clear();
  };
  while (i < line.size()) {
    // substr shortens itself near the end of the line, so a cut-off marker simply fails to match
    // and is kept as text.
    if (line.substr(i, kBoldOn.size()) == kBoldOn) {
      flush();
      bold = true;
      i += kBoldOn.size();
    } else if (line.substr(i, kBoldOff.size()) == kBoldOff) {
      flush();
      bold = false;
      i += kBoldOff.size();
    } else {
      current.push_back(line[i++]);
    }
  }
  flush();
  return out;
}

}  // namespace

std::vector<MarkupOp> parseMarkup(std::string_view sequence) {
  std::vector<MarkupOp> ops;
  bool bold = false;
  size_t start = 0;
  while (start < sequence.size()) {  // a final line feed adds no empty line
    size_t end = sequence.find('\n', start);
    if (end == std::string_view::npos) end = sequence.size();
    std::string_view line = sequence.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Without a final line feed `end` is the size, so `start` lands one past it and the loop ends.
    start = end + 1;

    // Only the marker test ignores surrounding blanks; text is taken from `line`, which keeps its
    // indentation.
    const std::string_view marker = trimmed(line);
    if (marker == "[ALIGN:CENTER]") {
      ops.emplace_back(AlignOp{Alignment::Center});
    } else if (marker == "[ALIGN:LEFT]") {
      ops.emplace_back(AlignOp{Alignment::Left});
    } else if (marker == kBoldOn) {
      bold = true;
    } else if (marker == kBoldOff) {
      bold = false;
    } else if (marker == "[CUT]") {
      ops.emplace_back(CutOp{});
    } else if (marker == "[CASH_DRAWER]") {
      ops.emplace_back(CashDrawerOp{});
    } else if (auto path = payloadOf(marker, "[IMAGE:")) {
      ops.emplace_back(ImageOp{*path});
    } else if (auto data = payloadOf(marker, "[QR:")) {
      ops.emplace_back(QrOp{*data});
    } else {
      // An empty line becomes a TextLine without runs, which keeps blank lines in the ticket.
      ops.emplace_back(textLine(line, bold));
    }
  }
  return ops;
}

bool isTestConnectionMarker(std::string_view sequence) {
  return trimmed(sequence) == "[TEST_CONNECTION]";
}

std::optional<std::vector<ScriptStep>> parseScript(std::string_view sequence) {
  const std::string_view text = trimmed(sequence);
  // The text is already trimmed, so a line feed found here separates two real lines, and that
  // means markup.
  if (text.empty() || text.find('\n') != std::string_view::npos) return std::nullopt;

  // Split at commas outside parentheses: raw(1,50 EUR) stays one step.
  std::vector<std::string_view> tokens;
  int depth = 0;
  size_t tokenStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    // A stray ")" must not push the depth below zero, or later commas would no longer split.
    if (text[i] == ')' && depth > 0) --depth;
    if (text[i] == ',' && depth == 0) {
      tokens.push_back(text.substr(tokenStart, i - tokenStart));
      tokenStart = i + 1;
    }
  }
  // The rest after the last comma is a token too. "cut," therefore ends in an empty token, which
  // matches no command and rejects the whole script.
  tokens.push_back(text.substr(tokenStart));

  std::vector<ScriptStep> steps;
  for (std::string_view raw : tokens) {
    const std::string_view token = trimmed(raw);
    using Kind = ScriptStep::Kind;
    if (token == "isConnected" || token == "isPrinterConnected") {
      steps.push_back({Kind::IsConnected, {}});
    } else if (token == "execute") {
      steps.push_back({Kind::Execute, {}});
    } else if (token == "cut") {
      steps.push_back({Kind::Cut, {}});
    } else if (token == "openCashDrawer") {
      // The argument must not be empty: "raw()" has 5 characters and is refused, while "raw(a)"
      // has 6 and yields 6 - 5 = 1 character from position 4.
      steps.push_back({Kind::OpenCashDrawer, {}});
    } else if (token.size() > 5 && token.substr(0, 4) == "raw(" && token.back() == ')') {
      steps.push_back({Kind::Raw, std::string(token.substr(4, token.size() - 5))});
    } else if (token.size() > 9 && token.substr(0, 8) == "println(" && token.back() == ')') {
      steps.push_back({Kind::Println, std::string(token.substr(8, token.size() - 9))});
    } else {
      return std::nullopt;  // ordinary text that merely looks similar
    }
  }
  return steps;
}

}  // namespace tpv::printer
