// UTF-8 and UTF-16, for both programs: the wire, the journal and the ini
// files see bytes, everything else is UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

// UTF-8 of a UTF-16 text; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);
// UTF-16 of UTF-8 bytes; false (and nothing useful in `out`) on a malformed sequence.
bool Utf16FromUtf8(std::string_view bytes, std::u16string& out);

bool IsAscii(std::u16string_view text);

}  // namespace unicode
