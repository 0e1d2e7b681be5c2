// How deep a JSON text may nest. nlohmann's parser copes with any depth, but
// dumping, copying or comparing the value it builds recurses once per level:
// a body of 100,000 nested brackets would overflow the stack of whoever
// touches it next. So every service refuses such a text before parsing it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tpv::common {

// Far beyond any record of the system (an order with its fiscal record nests
// fewer than 10 levels).
inline constexpr std::size_t kMaxJsonDepth = 64;

// The Spanish reason the services answer with (400).
inline constexpr const char* kJsonTooDeepText = "El JSON anida demasiados niveles (máximo 64)";

// True when the arrays and objects of `text` nest deeper than `maxDepth`.
// Brackets inside strings (escaped quotes included) do not count. It does
// not validate: the text is parsed afterwards as usual.
bool jsonNestsDeeperThan(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

}  // namespace tpv::common
