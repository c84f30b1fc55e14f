#include "unicode/error_code.h"

#include "unicode/decimal.h"

namespace unicode {

std::u16string ErrorCodeTail(std::uint32_t error, std::u16string_view errorWords) {
    if (error == 0) return {};
    return ErrorCodeTail(DecimalText(error), errorWords);
}

std::u16string ErrorCodeTail(std::u16string_view code, std::u16string_view errorWords) {
    std::u16string tail = u" (код " + std::u16string(code);
    if (!errorWords.empty()) tail += u" — " + std::u16string(errorWords);
    return tail + u")";
}

}  // namespace unicode
