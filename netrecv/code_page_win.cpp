#include "netrecv/code_page_win.h"

#include <vector>

namespace netrecv {

std::string WindowsCodePage::Encode(std::u16string_view text) const {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(page_, 0, wide, length, nullptr, 0, "?", nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(page_, 0, wide, length, bytes.data(), size, "?", nullptr);
    return bytes;
}

std::u16string WindowsCodePage::Decode(std::string_view bytes) const {
    if (bytes.empty()) return {};
    // Without MB_ERR_INVALID_CHARS a byte that means nothing becomes the code
    // page's default character, or U+FFFD where it has none; either way it
    // is not lost silently and never ends the text.
    const int length = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(page_, 0, bytes.data(), length, nullptr, 0);
    std::u16string text(static_cast<std::size_t>(units > 0 ? units : 0), u'\0');
    if (units > 0) MultiByteToWideChar(page_, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(text.data()), units);
    return text;
}

bool IsKnownCodePage(std::uint32_t page) { return IsValidCodePage(page) != FALSE; }

}  // namespace netrecv
