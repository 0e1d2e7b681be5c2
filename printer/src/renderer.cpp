/*
 * Renders parsed markup into one byte string for the configured printer. renderJob puts the header
 * first and passes the ops to renderOps, which takes the bytes for each op from the command set.
 * Text goes through renderText, where characters become encoded cells and wrap divides them into
 * printed lines. printerBold_ mirrors the printer's bold state across lines, so a bold command is
 * sent only when the state changes.
 */
#include "renderer.h"

#include <algorithm>

namespace tpv::printer {

namespace {

// A line of nothing but dashes is a ruler: drawn with the configured line character.
bool isRuler(const TextLine& line) {
  // Bold markers may split the dashes into several runs, so the length is added up over all of
  // them. A single other character, even a space, makes the line ordinary text, and so do fewer
  // than three dashes.
  if (line.runs.empty()) return false;
  size_t length = 0;
  for (const auto& run : line.runs) {
    if (run.text.find_first_not_of('-') != std::string::npos) return false;
    length += run.text.size();
  }
  return length >= 3;
}

}  // namespace

// Keeps a reference to the configuration, which must outlive the renderer. The code page must
// already be set, as it is dereferenced here and in jobHeader.
Renderer::Renderer(const PrinterConfig& config)
    : config_(config),
      commands_(commandSetFor(config.type)),
      encoder_(*config.codePage, config.removeSpecialCharacters) {}

std::string Renderer::jobHeader() const {
  return commands_->initialize() + commands_->selectCodePage(*config_.codePage);
}

std::string Renderer::renderJob(const std::vector<MarkupOp>& ops, bool openCashDrawer) {
  printerBold_ = false;  // the reset in the header clears bold
  std::string out = jobHeader();
  if (openCashDrawer) out += commands_->openCashDrawer();
  out += renderOps(ops);
  return out;
}

// Adds no header and does not reset printerBold_, so it continues from the state the previous
// output left. An exception from a picture or QR code discards the bytes collected so far.
std::string Renderer::renderOps(const std::vector<MarkupOp>& ops) {
  std::string out;
  for (const auto& op : ops) {
    if (const auto* text = std::get_if<TextLine>(&op)) {
      out += renderText(*text);
    } else if (const auto* align = std::get_if<AlignOp>(&op)) {
      out += commands_->align(align->alignment);
    } else if (std::holds_alternative<CutOp>(op)) {
      out += commands_->cut();
    } else if (std::holds_alternative<CashDrawerOp>(op)) {
      out += commands_->openCashDrawer();
    } else if (const auto* image = std::get_if<ImageOp>(&op)) {
      out += commands_->raster(loadPng(image->path, config_.printableDots()));
    } else if (const auto* qr = std::get_if<QrOp>(&op)) {
      out += commands_->raster(renderQr(qr->data, config_.printableDots()));
    }
  }
  // Ends with bold off, so that whatever is sent next does not inherit it.
  if (printerBold_) {
    out += commands_->bold(false);
    printerBold_ = false;
  }
  return out;
}

std::string Renderer::renderText(const TextLine& line) {
  const bool ruler = isRuler(line);
  std::vector<Cell> cells;
  for (const auto& run : line.runs) {
    for (char32_t c : decodeUtf8(run.text)) {
      // Dashes are replaced one for one, so the ruler is as long as the markup wrote it, not as
      // wide as the paper.
      if (ruler) c = static_cast<unsigned char>(config_.lineCharacter);
      std::string encoded = encoder_.encodeChar(c);
      // A character the encoder turns into nothing must not take up a column.
      if (encoded.empty()) continue;
      cells.push_back({std::move(encoded), run.bold, c == U' '});
    }
  }
  std::string out;
  for (const auto& printed : wrap(std::move(cells))) {
    for (const auto& cell : printed) {
      if (cell.bold != printerBold_) {
        out += commands_->bold(cell.bold);
        printerBold_ = cell.bold;
      }
      out += cell.bytes;
    }
    // Sent for an empty line as well, which is how a blank markup line feeds the paper.
    out.push_back('\n');
  }
  return out;
}

// Returns at least one line, even for no cells. A cell's byte count is its width in columns, so
// "EUR" counts as three and is never split.
std::vector<std::vector<Renderer::Cell>> Renderer::wrap(std::vector<Cell> cells) const {
  std::vector<std::vector<Cell>> lines;
  if (config_.breakLine == BreakLine::None || cells.empty()) {
    lines.push_back(std::move(cells));  // the printer wraps on its own
    return lines;
  }
  const size_t width = static_cast<size_t>(config_.width);
  std::vector<Cell> current;
  size_t columns = 0;
  size_t i = 0;
  while (i < cells.size()) {
    const size_t w = cells[i].bytes.size();
    // An empty line accepts any cell, even one wider than the paper; otherwise the loop would
    // never advance.
    if (columns + w <= width || current.empty()) {
      columns += w;
      current.push_back(cells[i++]);  // copied: word mode may step back over it
      continue;
    }
    // The line is full. In word mode move the unfinished word down,
    // unless it alone fills the line.
    if (config_.breakLine == BreakLine::Word && !cells[i].space) {
      auto lastSpace = std::find_if(current.rbegin(), current.rend(), [](const Cell& c) { return c.space; });
      if (lastSpace != current.rend()) {
        // With width 10, "total price" is full after "total pric". The space is at index 5, so
        // keep = 5 and moved = 10 - 5 - 1 = 4; i goes back from 10 to 6, and "price" starts the
        // next line.
        const size_t keep = static_cast<size_t>(current.rend() - lastSpace) - 1;
        const size_t moved = current.size() - keep - 1;
        i -= moved;
        current.resize(keep);
      }
    }
    while (!current.empty() && current.back().space) current.pop_back();
    lines.push_back(std::move(current));
    current.clear();
    columns = 0;
    while (i < cells.size() && cells[i].space) ++i;  // no leading blanks after a break
  }
  // Blanks skipped after the last break leave `current` empty, and no extra line is added for
  // them.
  if (!current.empty() || lines.empty()) lines.push_back(std::move(current));
  return lines;
}

}  // namespace tpv::printer
