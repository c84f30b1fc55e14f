#include "unicode/byte_order.h"

namespace unicode {

std::optional<std::u16string> Utf16FromMarked(std::string_view bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const auto byte = [&](std::size_t at) { return static_cast<char16_t>(static_cast<unsigned char>(bytes[at])); };
    const bool little = byte(0) == 0xFF && byte(1) == 0xFE;
    const bool big = byte(0) == 0xFE && byte(1) == 0xFF;
    if (!little && !big) return std::nullopt;
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text += little ? static_cast<char16_t>(byte(i) | byte(i + 1) << 8)
                       : static_cast<char16_t>(byte(i) << 8 | byte(i + 1));
    }
    return text;
}

}  // namespace unicode
