#include "amounts.h"

#include <cmath>
#include <cstdlib>

namespace aeat {

namespace {
// AEAT amounts allow at most 12 integer digits.
constexpr double kMaxEuros = 999999999999.99;
}  // namespace

std::optional<std::int64_t> toCents(double euros) {
  if (!std::isfinite(euros) || std::fabs(euros) > kMaxEuros) return std::nullopt;
  // Half away from zero, as a cashier rounds; the tiny nudge absorbs binary
  // representation error (1.005 is stored as 1.00499999...).
  const double scaled = euros * 100.0;
  const double nudged = scaled + (scaled >= 0 ? 1e-7 : -1e-7);
  return static_cast<std::int64_t>(std::llround(nudged));
}

std::string formatCents(std::int64_t cents) {
  const bool negative = cents < 0;
  const std::uint64_t magnitude = negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

std::string formatAmount(double euros) {
  auto cents = toCents(euros);
  return cents ? formatCents(*cents) : std::string{};
}

}  // namespace aeat
