// A number as both programs write it into their texts: decimal digits,
// no sign, no grouping.
#pragma once

#include <cstdint>
#include <string>

namespace unicode {

std::u16string DecimalText(std::uint64_t value);

}  // namespace unicode
