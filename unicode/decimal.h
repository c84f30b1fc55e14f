// A number as both programs write it into their texts and read it from
// their files: decimal digits, no sign, no grouping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace unicode {

std::u16string DecimalText(std::uint64_t value);
// The value of 1 to `maxDigits` decimal digits (at most 19, which always
// fit), nothing else; empty otherwise.
std::optional<std::uint64_t> DecimalValue(std::u16string_view text, std::size_t maxDigits);

}  // namespace unicode
