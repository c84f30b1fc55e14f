// Text helpers shared by the delivery tool's parts. Every text the tool
// handles is UTF-16 (what the platform's wide calls take and give); only
// the wire and the ini file see bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netsend {

// UTF-8 of a UTF-16 text; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);
// UTF-16 of UTF-8 bytes; false (and nothing useful in `out`) on a malformed sequence.
bool Utf16FromUtf8(std::string_view bytes, std::u16string& out);

bool IsAscii(std::u16string_view text);

// Case-insensitive for Latin and Cyrillic letters, which is what computer
// and key names use.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

// Spaces off both ends, as the command line's arguments are read.
std::u16string_view TrimSpaces(std::u16string_view text);
// Spaces and tabs off both ends.
std::u16string_view TrimBlanks(std::u16string_view text);

std::u16string DecimalText(std::uint64_t value);

}  // namespace netsend
