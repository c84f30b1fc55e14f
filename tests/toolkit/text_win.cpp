/*
 * Converts between UTF-16 and a byte encoding through the Win32 code page calls. The public
 * functions only choose the code page, 1251 or UTF-8, for the two shared helpers.
 */
#include "tests/toolkit/text_win.h"

#include <windows.h>

#include "tests/support/escaped_line.h"

namespace toolkit {

namespace {

std::wstring ToWide(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) return {};
    // The first call only measures, the second fills. The length is passed explicitly, so no
    // terminator is needed or counted: the UTF-8 bytes D0 96 give 1 unit.
    const int units = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), units);
    return text;
}

std::string FromWide(UINT codePage, std::wstring_view text) {
    if (text.empty()) return {};
    const int bytes =
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    // CP_UTF8 requires both default-character arguments to be null; for 1251 that means the
    // system's default replaces unmappable characters.
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring Wide(std::string_view cp1251) { return ToWide(1251, cp1251); }
std::string Narrow(std::wstring_view wide) { return FromWide(1251, wide); }
std::wstring WideFromUtf8(std::string_view bytes) { return ToWide(CP_UTF8, bytes); }
std::string Utf8FromWide(std::wstring_view text) { return FromWide(CP_UTF8, text); }
std::string EscapedUtf8(std::wstring_view text) { return EscapedLine(Utf8FromWide(text)); }

}  // namespace toolkit
