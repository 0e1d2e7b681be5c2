/*
 * Builds one-bit bitmaps from PNG files and QR data, and exports them as packed print rows or as a
 * PNG. loadPng decodes to gray, shrinks to the paper width and thresholds; renderQr enlarges each
 * module by a whole number of dots. Both fill a Bitmap holding one byte per dot, and packedRows
 * squeezes that to one bit only at the end. Content that cannot be used is thrown as a
 * PrinterError with ExitCode::Content.
 */
#include "raster.h"

#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "errors.h"

namespace tpv::printer {

namespace {

constexpr int kQuietModules = 4;

// Lets FilePtr close the file on every way out of loadPng, including the throws.
struct FileCloser {
  void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

[[noreturn]] void contentError(const std::string& message) {
  throw PrinterError(ExitCode::Content, message);
}

}  // namespace

// Each row starts on a new byte, and the unused low bits of its last byte stay white. Dot x = 10
// goes to byte 1 of its row as 0x80 >> 2 = 0x20.
std::vector<std::uint8_t> Bitmap::packedRows() const {
  const int stride = bytesPerRow();
  std::vector<std::uint8_t> out(static_cast<size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (black(x, y)) out[static_cast<size_t>(y) * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return out;
}

Bitmap loadPng(const std::filesystem::path& path, int maxWidth) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) contentError("No se encuentra la imagen \"" + path.string() + "\"");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file.get())) {
    contentError("La imagen \"" + path.string() + "\" no es un PNG válido: " + image.message);
  }
  // Limits keep a hostile or mistaken file from exhausting memory.
  if (image.width == 0 || image.height == 0 || image.width > 10000 || image.height > 10000) {
    // The read has begun but will not be finished, so libpng's state must be released here;
    // png_image_finish_read releases it on the normal path.
    png_image_free(&image);
    contentError("La imagen \"" + path.string() + "\" tiene un tamaño no admitido");
  }
  // Must be set before the buffer is sized, since PNG_IMAGE_SIZE depends on the format. Gray gives
  // one byte per pixel, which the indexing below relies on.
  image.format = PNG_FORMAT_GRAY;  // libpng composes alpha onto the background
  std::vector<png_byte> gray(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  image.flags = 0;
  if (!png_image_finish_read(&image, &white, gray.data(), 0, nullptr)) {
    contentError("No se pudo leer la imagen \"" + path.string() + "\": " + image.message);
  }

  const int srcW = static_cast<int>(image.width);
  const int srcH = static_cast<int>(image.height);
  // Narrow pictures keep their size; nothing is scaled up. With maxWidth 576, a 1600 x 400 picture
  // becomes 576 x 400 * 576 / 1600 = 144. The minimum of 1 keeps very flat pictures from
  // vanishing.
  const int dstW = std::min(srcW, maxWidth);
  const int dstH = std::max(1, static_cast<int>(static_cast<long long>(srcH) * dstW / srcW));
  Bitmap out(dstW, dstH);
  // Box-average the source pixels behind each printed dot, then threshold.
  for (int y = 0; y < dstH; ++y) {
    // Each box ends where the next one begins, so no source row is skipped or counted twice. With
    // 400 rows on 144, dot row 1 covers source rows 2 to 4.
    const int y0 = static_cast<int>(static_cast<long long>(y) * srcH / dstH);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * srcH / dstH));
    for (int x = 0; x < dstW; ++x) {
      const int x0 = static_cast<int>(static_cast<long long>(x) * srcW / dstW);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * srcW / dstW));
      long long sum = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) sum += gray[static_cast<size_t>(sy) * srcW + sx];
      // Compares the sum with 128 times the pixel count instead of dividing. A box of 3 x 3 is
      // black below 1152; exactly 1152 stays white.
      out.set(x, y, sum < 128LL * (y1 - y0) * (x1 - x0));
    }
  }
  return out;
}

Bitmap renderQr(std::string_view data, int maxWidth) {
  if (data.empty()) contentError("El código QR no tiene datos");
  const std::string text(data);
  // Version 0 lets the library choose the smallest symbol that holds the data. The smart pointer
  // frees it when a later check throws.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) contentError("Los datos del código QR son demasiado largos");

  const int modules = code->width;
  // Largest whole-dot module that keeps the symbol within 40 mm and the
  // symbol plus its quiet zone within the paper.
  int scale = std::min(kQrMaxWidthDots / modules, maxWidth / (modules + 2 * kQuietModules));
  // Gives up the full quiet zone before giving up the code: 97 modules on 100 dots fail with the
  // margin (100 / 105 = 0) but fit without it at scale 1.
  if (scale < 1) scale = std::min(kQrMaxWidthDots, maxWidth) / modules;
  if (scale < 1) contentError("El código QR no cabe en el papel");
  const int symbol = modules * scale;
  // Very long data (version 23 and up) cannot reach 30 mm with whole-dot
  // modules inside 40 mm; it is printed as large as fits instead.
  const int quiet = std::min(kQuietModules * scale, (maxWidth - symbol) / 2);
  Bitmap out(symbol + 2 * quiet, symbol + 2 * quiet);
  for (int my = 0; my < modules; ++my) {
    for (int mx = 0; mx < modules; ++mx) {
      // Only the lowest bit of a libqrencode module byte tells dark from light; the others must be
      // masked off.
      if (!(code->data[my * modules + mx] & 1)) continue;
      for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx) out.set(quiet + mx * scale + dx, quiet + my * scale + dy, true);
    }
  }
  return out;
}

void writePng(const Bitmap& bitmap, const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width);
  image.height = static_cast<png_uint_32>(bitmap.height);
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> gray(bitmap.dots.size());
  // Bitmap and PNG count in opposite directions: a set dot is black, while gray 0 is black.
  std::transform(bitmap.dots.begin(), bitmap.dots.end(), gray.begin(),
                 [](std::uint8_t dot) { return static_cast<png_byte>(dot ? 0 : 255); });
  if (!png_image_write_to_file(&image, path.c_str(), 0, gray.data(), 0, nullptr)) {
    throw PrinterError(ExitCode::Content, "No se pudo escribir \"" + path.string() + "\": " + image.message);
  }
}

}  // namespace tpv::printer
