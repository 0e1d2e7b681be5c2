#pragma once
// One-bit pictures for the printer: PNG logos and QR codes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tpv::printer {

inline constexpr int kDotsPerMm = 8;  // 203 dpi
// Width of the QR symbol (without quiet zone): 30 to 40 mm.
inline constexpr int kQrMinWidthDots = 30 * kDotsPerMm;
inline constexpr int kQrMaxWidthDots = 40 * kDotsPerMm;

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> dots;  // row-major, 1 = black

  Bitmap() = default;
  Bitmap(int w, int h) : width(w), height(h), dots(static_cast<size_t>(w) * h, 0) {}
  bool black(int x, int y) const { return dots[static_cast<size_t>(y) * width + x] != 0; }
  void set(int x, int y, bool on) { dots[static_cast<size_t>(y) * width + x] = on ? 1 : 0; }

  // Packed rows, 8 dots per byte with the leftmost dot in the high bit, as
  // raster print commands take them.
  std::vector<std::uint8_t> packedRows() const;
  int bytesPerRow() const { return (width + 7) / 8; }
};

// Reads a PNG (any colour type), flattens transparency onto white paper and
// thresholds to black and white; wider pictures are scaled down to maxWidth.
// Throws PrinterError(ExitCode::Content) when the file is missing or not a PNG.
Bitmap loadPng(const std::filesystem::path& path, int maxWidth);

// QR code of error-correction level M. The symbol is 30 to 40 mm wide at
// 203 dpi whenever the data allows it, with a quiet zone of up to four
// modules that still fits maxWidth.
Bitmap renderQr(std::string_view data, int maxWidth);

// Writes the bitmap as a black-and-white PNG (previews and tests).
void writePng(const Bitmap& bitmap, const std::filesystem::path& path);

}  // namespace tpv::printer
