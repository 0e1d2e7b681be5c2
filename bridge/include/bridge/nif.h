#pragma once
#include <string>
#include <string_view>

namespace aeat {

// Shape check the terminal itself applies: nine letters or digits.
bool hasNifShape(std::string_view nif);

// Full Spanish tax-id check (DNI, NIE and CIF control characters); this is
// what AEAT's census check catches first, so the simulator uses it.
bool isValidSpanishNif(std::string_view nif);

std::string trimmed(std::string_view text);
std::string upperAscii(std::string_view text);

}  // namespace aeat
