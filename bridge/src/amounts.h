#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace aeat {

// Amounts travel as JSON doubles in euros; AEAT wants fixed two-decimal text.
// Working in whole cents keeps sums exact.
std::optional<std::int64_t> toCents(double euros);  // nullopt for NaN/inf/too large
std::string formatCents(std::int64_t cents);          // -1234 -> "-12.34"
std::string formatAmount(double euros);               // rounds to cents first

}  // namespace aeat
