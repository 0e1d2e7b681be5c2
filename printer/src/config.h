#pragma once
// The printer settings the tool reads from printerSettings.json.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "code_pages.h"
#include "common/printer_destination.h"

namespace tpv::printer {

enum class PrinterType { Epson, Tanca, Star, Daruma };
enum class BreakLine { None, Character, Word };

struct PrinterConfig {
  PrinterType type = PrinterType::Epson;
  std::string interface;
  const CodePageInfo* codePage = findCodePage("PC852_LATIN2");
  bool removeSpecialCharacters = false;
  char lineCharacter = '-';
  BreakLine breakLine = BreakLine::Word;
  int width = 48;  // characters per line: 48 on 80 mm paper, 32 on 58 mm
  std::chrono::milliseconds timeout{3000};
  int baudRate = 9600;
  // Where the tool may write or connect: set from its command line, never
  // from the settings file (the settings are what it guards against).
  common::PrinterDestinationRule destinations;

  // Dots across the printable area at 203 dpi for the configured width.
  int printableDots() const { return width == 32 ? 384 : 576; }
};

// Throws PrinterError(ExitCode::Config) naming the offending key.
PrinterConfig parseConfig(std::string_view jsonText);
PrinterConfig loadConfig(const std::filesystem::path& path);

std::string_view printerTypeName(PrinterType type);

}  // namespace tpv::printer
