/*
 * Checks the pictures sent to the printer: QR symbols, PNG files and the raster commands that
 * carry them. Sizes are measured on the bitmap itself, and the packed bytes are compared with
 * literals or unpacked again and read by an external decoder. Temporary folders hold the pictures,
 * and content that cannot be drawn must raise PrinterError.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command_set.h"
#include "errors.h"
#include "raster.h"
#include "test_support.h"

using namespace tpv::printer;
using tpv::printer::testing::TempDir;

namespace {

// The kind of link Spanish tickets carry for the tax agency's check.
const std::string kFiscalUrl =
    "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=B12345678&numserie=T2025-000123"
    "&fecha=15-03-2025&importe=12.50";

// Symbol width in dots: the span of black modules across the raster.
int symbolWidth(const Bitmap& bitmap) {
  // Starts with an empty span, so the first black dot sets both ends. An all-white bitmap gives a
  // negative width, which fails the minimum check instead of passing unnoticed.
  int left = bitmap.width, right = -1;
  for (int y = 0; y < bitmap.height; ++y)
    for (int x = 0; x < bitmap.width; ++x)
      if (bitmap.black(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right - left + 1;
}

std::string runCommand(const std::string& command) {
  // The pipe is closed by pclose on every way out. If popen fails the pointer is null, the loop is
  // skipped and the result is empty.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  std::string out;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

}  // namespace

TEST(Qr, FiscalQrIsThirtyToFortyMillimetresOnBothPaperWidths) {
  for (int paper : {384, 576}) {
    // One letter, a real link and a link of double length need very different module counts, so
    // the module size has to adapt to keep the printed width in range.
    for (const std::string& data : {std::string("T"), kFiscalUrl, kFiscalUrl + kFiscalUrl}) {
      const Bitmap qr = renderQr(data, paper);
      const int width = symbolWidth(qr);
      EXPECT_GE(width, kQrMinWidthDots) << paper << " " << data.size();
      EXPECT_LE(width, kQrMaxWidthDots) << paper << " " << data.size();
      EXPECT_LE(qr.width, paper);
      EXPECT_EQ(qr.width, qr.height);
    }
  }
}

TEST(Qr, PrintedRasterDecodesBackToItsData) {
  // The decoder is an outside program, so the test is skipped, not failed, where it is missing.
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg is not installed";
  TempDir dir;
  for (int paper : {384, 576}) {
    const Bitmap qr = renderQr(kFiscalUrl, paper);
    // Rebuild the picture from the exact bytes the printer receives.
    const std::string command = commandSetFor(PrinterType::Epson)->raster(qr);
    ASSERT_EQ(command.substr(0, 4), std::string("\x1d\x76\x30\x00", 4));
    // Width in bytes and height in rows are sent low byte first: 0x02 0x01 means 258. The casts
    // matter because char may be signed, and a byte above 0x7f would turn negative.
    const int stride = static_cast<unsigned char>(command[4]) | (static_cast<unsigned char>(command[5]) << 8);
    const int rows = static_cast<unsigned char>(command[6]) | (static_cast<unsigned char>(command[7]) << 8);
    ASSERT_EQ(command.size(), 8u + static_cast<size_t>(stride) * rows);
    // The width is rounded up to whole bytes, so the rebuilt picture may have a few white dots
    // more at the right. Dot x sits in byte x / 8, highest bit first: dot 9 is bit 0x40 of the
    // second byte.
    Bitmap printed(stride * 8, rows);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < stride * 8; ++x)
        printed.set(x, y, static_cast<unsigned char>(command[8 + y * stride + x / 8]) & (0x80 >> (x % 8)));
    const auto png = dir.file("qr" + std::to_string(paper) + ".png");
    writePng(printed, png);
    const std::string decoded = runCommand("zbarimg --quiet --raw '" + png.string() + "' 2>/dev/null");
    EXPECT_EQ(decoded, kFiscalUrl + "\n") << paper;
  }
}

TEST(Qr, RefusesEmptyOrOversizedData) {
  EXPECT_THROW(renderQr("", 576), PrinterError);
  // A QR symbol holds at most 2953 bytes, so 5000 cannot fit at any size.
  EXPECT_THROW(renderQr(std::string(5000, 'x'), 576), PrinterError);
}

TEST(Image, PngRoundTripsAndWidePicturesAreScaledToThePaper) {
  TempDir dir;
  Bitmap logo(16, 4);
  for (int x = 0; x < 16; ++x) logo.set(x, x % 4, true);  // a diagonal pattern
  writePng(logo, dir.file("logo.png"));
  const Bitmap loaded = loadPng(dir.file("logo.png"), 576);
  EXPECT_EQ(loaded.width, 16);
  EXPECT_EQ(loaded.height, 4);
  // At 16 dots the logo is narrower than the paper, so it must come back dot for dot, without
  // scaling.
  EXPECT_EQ(loaded.dots, logo.dots);

  Bitmap wide(1000, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 500; ++x) wide.set(x, y, true);  // left half black
  writePng(wide, dir.file("wide.png"));
  const Bitmap scaled = loadPng(dir.file("wide.png"), 384);
  EXPECT_EQ(scaled.width, 384);
  // The height follows the width: 100 * 384 / 1000 is 38.4, cut to 38 rows.
  EXPECT_EQ(scaled.height, 38);
  // The black half now ends near dot 192, so dot 10 lies well inside it and dot 300 well outside,
  // clear of any blending at the edge.
  EXPECT_TRUE(scaled.black(10, 10));
  EXPECT_FALSE(scaled.black(300, 10));
}

TEST(Image, RasterCommandsPackEightDotsPerByte) {
  Bitmap bitmap(10, 2);
  bitmap.set(0, 0, true);
  bitmap.set(9, 1, true);
  // Ten dots take two bytes per row. Dot 0 of the first row gives 0x80 0x00; dot 9 of the second
  // is the second bit of its second byte, giving 0x00 0x40.
  const std::string expectedRows = std::string("\x80\x00\x00\x40", 4);
  EXPECT_EQ(commandSetFor(PrinterType::Epson)->raster(bitmap), std::string("\x1d\x76\x30\x00\x02\x00\x02\x00", 8) + expectedRows);
  EXPECT_EQ(commandSetFor(PrinterType::Star)->raster(bitmap),
            std::string("\x1b\x1d\x53\x01\x02\x00\x02\x00\x00", 9) + expectedRows);
}

TEST(Image, MissingOrBrokenFilesAreContentErrors) {
  TempDir dir;
  tpv::printer::testing::writeFile(dir.file("fake.png"), "not a picture");
  // One path does not exist and the other has the right extension but holds plain text, so the
  // content has to be checked and not the name.
  for (const auto& path : {dir.file("missing.png"), dir.file("fake.png")}) {
    try {
      loadPng(path, 576);
      ADD_FAILURE() << path;
    } catch (const PrinterError& e) {
      EXPECT_EQ(e.code(), ExitCode::Content);
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
  }
}
