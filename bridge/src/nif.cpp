#include "bridge/nif.h"

#include <cctype>

namespace aeat {

std::string trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool hasNifShape(std::string_view nif) {
  if (nif.size() != 9) return false;
  for (char c : nif)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

namespace {

constexpr std::string_view kDniLetters = "TRWAGMYFPDXBNJZSQVHLCKE";

bool allDigits(std::string_view s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return !s.empty();
}

bool validDniLike(std::string_view digits8, char letter) {
  if (!allDigits(digits8)) return false;
  const long number = std::stol(std::string(digits8));
  return kDniLetters[number % 23] == letter;
}

bool validCif(std::string_view nif) {
  const char kind = nif[0];
  const std::string_view body = nif.substr(1, 7);
  if (!allDigits(body)) return false;
  int sum = 0;
  for (int i = 0; i < 7; ++i) {
    int d = body[i] - '0';
    if (i % 2 == 0) {  // odd positions (1st, 3rd...) are doubled
      d *= 2;
      sum += d / 10 + d % 10;
    } else {
      sum += d;
    }
  }
  const int control = (10 - sum % 10) % 10;
  const char controlLetter = "JABCDEFGHI"[control];
  const char given = nif[8];
  // Some entity kinds must use a letter, some a digit; the rest accept either.
  if (std::string_view("PQRSNW").find(kind) != std::string_view::npos) return given == controlLetter;
  if (std::string_view("ABEH").find(kind) != std::string_view::npos) return given == '0' + control;
  return given == '0' + control || given == controlLetter;
}

}  // namespace

bool isValidSpanishNif(std::string_view raw) {
  const std::string nif = upperAscii(raw);
  if (!hasNifShape(nif)) return false;
  const char first = nif[0];
  if (std::isdigit(static_cast<unsigned char>(first))) return validDniLike(std::string_view(nif).substr(0, 8), nif[8]);
  if (first == 'X' || first == 'Y' || first == 'Z') {
    std::string digits = std::string(1, static_cast<char>('0' + (first - 'X'))) + nif.substr(1, 7);
    return validDniLike(digits, nif[8]);
  }
  if (first == 'K' || first == 'L' || first == 'M') return validDniLike(std::string_view(nif).substr(1, 7), nif[8]) ;
  if (std::string_view("ABCDEFGHJNPQRSUVW").find(first) != std::string_view::npos) return validCif(nif);
  return false;
}

}  // namespace aeat
