// Text between the encodings the tests meet: Windows-1251 (the tests'
// literals where the program's are compared), UTF-8 (files and the other
// programs' logs) and UTF-16 (every W call). The tests' own conversions, not
// the program's codec: a fault there must not cancel out in the expectation.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace toolkit {

std::wstring Wide(std::string_view cp1251);
std::string Narrow(std::wstring_view wide);  // to Windows-1251
std::wstring WideFromUtf8(std::string_view bytes);
std::string Utf8FromWide(std::wstring_view text);
// UTF-8 of the text on one line (see tests/support/escaped_line.h).
std::string EscapedUtf8(std::wstring_view text);

// Pieces joined in order (GCC 12 warns wrongly about a literal + std::string).
inline std::string Join(std::initializer_list<std::string_view> pieces) {
    std::string joined;
    for (std::string_view piece : pieces) joined += piece;
    return joined;
}

// A box's text with the line breaks Netsend makes to fit its screen taken
// out: a single CR LF between two lines becomes a space; a blank line (two
// in a row) stays.
inline std::wstring Unbroken(std::wstring_view text) {
    std::wstring joined;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool lone = text.compare(at, 2, L"\r\n") == 0 && text.compare(at + 2, 2, L"\r\n") != 0 &&
                          (at < 2 || text.compare(at - 2, 2, L"\r\n") != 0);
        if (lone) {
            joined += L' ';
            ++at;
        } else {
            joined += text[at];
        }
    }
    return joined;
}

// The path a box names between « and » after `before` (in the box's own
// text: a path with no space in it, broken wherever it had to be); empty if none.
inline std::wstring QuotedPathAfter(std::wstring_view text, std::wstring_view before) {
    const std::size_t at = text.find(before);
    if (at == std::wstring_view::npos) return {};
    const std::size_t open = text.find(L'«', at), close = text.find(L'»', at);
    if (open == std::wstring_view::npos || close == std::wstring_view::npos || close < open) return {};
    std::wstring path;
    for (wchar_t c : text.substr(open + 1, close - open - 1)) {
        if (c != L'\r' && c != L'\n') path += c;
    }
    return path;
}

}  // namespace toolkit
