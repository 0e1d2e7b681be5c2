#pragma once
// Turns parsed markup into the byte stream for the configured printer.
#include <string>
#include <vector>

#include "command_set.h"
#include "config.h"
#include "markup.h"

namespace tpv::printer {

class Renderer {
 public:
  explicit Renderer(const PrinterConfig& config);

  // Reset and character set; every job starts with it.
  std::string jobHeader() const;
  // A whole job: header, optional drawer pulse (first, so the drawer opens
  // while the ticket prints), then the markup. Images and QR codes are
  // rendered here, so a missing picture fails before anything is sent.
  std::string renderJob(const std::vector<MarkupOp>& ops, bool openCashDrawer);
  std::string renderOps(const std::vector<MarkupOp>& ops);
  std::string renderText(const TextLine& line);

  const CommandSet& commands() const { return *commands_; }

 private:
  struct Cell {
    std::string bytes;  // the encoded character (several bytes for "EUR")
    bool bold;
    bool space;
  };
  std::vector<std::vector<Cell>> wrap(std::vector<Cell> cells) const;

  const PrinterConfig& config_;
  std::unique_ptr<CommandSet> commands_;
  TextEncoder encoder_;
  bool printerBold_ = false;
};

}  // namespace tpv::printer
