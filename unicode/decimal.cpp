#include "unicode/decimal.h"

namespace unicode {

std::u16string DecimalText(std::uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

std::optional<std::uint64_t> DecimalValue(std::u16string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char16_t unit : text) {
        if (unit < u'0' || unit > u'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(unit - u'0');
    }
    return value;
}

}  // namespace unicode
