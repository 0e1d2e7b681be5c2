#include "command_set.h"

#include <algorithm>

namespace tpv::printer {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char DLE = 0x10;
constexpr char EOT = 0x04;
constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char BEL = 0x07;
constexpr char LF = 0x0A;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

void appendLe16(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Tall pictures go out in bands so no single command exceeds the height
// limit printers accept for one raster block.
constexpr int kMaxBandRows = 1024;

template <typename Header>
std::string rasterBands(const Bitmap& bitmap, Header header) {
  std::string out;
  const auto packed = bitmap.packedRows();
  const int stride = bitmap.bytesPerRow();
  for (int top = 0; top < bitmap.height; top += kMaxBandRows) {
    const int rows = std::min(kMaxBandRows, bitmap.height - top);
    out += header(stride, rows);
    out.append(reinterpret_cast<const char*>(packed.data()) + static_cast<size_t>(top) * stride,
               static_cast<size_t>(rows) * stride);
  }
  return out;
}

class EscPosCommands : public CommandSet {
 public:
  std::string initialize() const override { return bytes({ESC, '@'}); }
  std::string selectCodePage(const CodePageInfo& page) const override {
    return bytes({ESC, 't', page.escposTable, ESC, 'R', page.escposInternational});
  }
  std::string align(Alignment a) const override { return bytes({ESC, 'a', a == Alignment::Center ? 1 : 0}); }
  std::string bold(bool on) const override { return bytes({ESC, 'E', on ? 1 : 0}); }
  // ESC d 4 feeds four lines, GS V 1 makes the partial cut every cutter offers.
  std::string cut() const override { return bytes({ESC, 'd', 4, GS, 'V', 1}); }
  // Pulse on pin 2: 50 ms on (25 x 2 ms), 500 ms off (250 x 2 ms).
  std::string openCashDrawer() const override { return bytes({ESC, 'p', 0, 25, 250}); }
  std::string raster(const Bitmap& bitmap) const override {
    return rasterBands(bitmap, [](int stride, int rows) {
      std::string h = bytes({GS, 'v', '0', 0});
      appendLe16(h, stride);
      appendLe16(h, rows);
      return h;
    });
  }
  std::string statusRequest() const override { return bytes({DLE, EOT, 1}); }
  bool escPosStatus() const override { return true; }
};

class StarLineCommands : public CommandSet {
 public:
  std::string initialize() const override { return bytes({ESC, '@'}); }
  std::string selectCodePage(const CodePageInfo& page) const override {
    return bytes({ESC, GS, 't', page.starTable, ESC, 'R', page.escposInternational});
  }
  std::string align(Alignment a) const override { return bytes({ESC, GS, 'a', a == Alignment::Center ? 1 : 0}); }
  std::string bold(bool on) const override { return bytes({ESC, on ? 'E' : 'F'}); }
  // ESC d 3 feeds to the cutter and makes a partial cut.
  std::string cut() const override { return bytes({ESC, 'd', 3}); }
  // ESC BEL sets the drive pulse of device 1 (200 ms on, 200 ms off), BEL fires it.
  std::string openCashDrawer() const override { return bytes({ESC, BEL, 20, 20, BEL}); }
  // Star raster graphics: ESC GS S m xL xH yL yH n, width in bytes, n = 0 monochrome.
  std::string raster(const Bitmap& bitmap) const override {
    return rasterBands(bitmap, [](int stride, int rows) {
      std::string h = bytes({ESC, GS, 'S', 1});
      appendLe16(h, stride);
      appendLe16(h, rows);
      h.push_back(0);
      return h;
    });
  }
  std::string statusRequest() const override { return bytes({ESC, ACK, 1}); }
};

class DarumaCommands : public EscPosCommands {
 public:
  // Daruma keeps its character table in its own set-up; the tool only encodes.
  std::string selectCodePage(const CodePageInfo&) const override { return {}; }
  std::string align(Alignment a) const override { return bytes({ESC, 'j', a == Alignment::Center ? 1 : 0}); }
  std::string bold(bool on) const override { return bytes({ESC, on ? 'E' : 'F'}); }
  std::string cut() const override { return bytes({LF, LF, LF, LF, ESC, 'm'}); }
  std::string openCashDrawer() const override { return bytes({ESC, 'p'}); }
  std::string statusRequest() const override { return bytes({ENQ}); }
  bool escPosStatus() const override { return false; }
};

}  // namespace

std::unique_ptr<CommandSet> commandSetFor(PrinterType type) {
  switch (type) {
    case PrinterType::Star: return std::make_unique<StarLineCommands>();
    case PrinterType::Daruma: return std::make_unique<DarumaCommands>();
    case PrinterType::Epson:
    case PrinterType::Tanca: break;
  }
  return std::make_unique<EscPosCommands>();
}

}  // namespace tpv::printer
