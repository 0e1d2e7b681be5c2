#pragma once
// The control bytes each printer family expects for the few things a ticket
// needs. Epson and Tanca speak ESC/POS; Star uses its line mode; Daruma its
// own native commands.
#include <memory>
#include <string>

#include "code_pages.h"
#include "config.h"
#include "raster.h"

namespace tpv::printer {

enum class Alignment { Left, Center };

class CommandSet {
 public:
  virtual ~CommandSet() = default;
  virtual std::string initialize() const = 0;
  virtual std::string selectCodePage(const CodePageInfo& page) const = 0;
  virtual std::string align(Alignment alignment) const = 0;
  virtual std::string bold(bool on) const = 0;
  // Feeds the last lines past the cutter, then cuts.
  virtual std::string cut() const = 0;
  virtual std::string openCashDrawer() const = 0;
  virtual std::string raster(const Bitmap& bitmap) const = 0;
  // Real-time status request; any answer within the time-out means the
  // printer is there.
  virtual std::string statusRequest() const = 0;
  // Whether the status answer is ESC/POS's (DLE EOT), so a printer that says
  // it is offline can be asked why: paper, cover.
  virtual bool escPosStatus() const { return false; }
};

std::unique_ptr<CommandSet> commandSetFor(PrinterType type);

}  // namespace tpv::printer
