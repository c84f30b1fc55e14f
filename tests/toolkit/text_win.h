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

}  // namespace toolkit
