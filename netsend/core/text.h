// Text helpers shared by the delivery tool's parts. Every text the tool
// handles is UTF-16 (what the platform's wide calls take and give); only
// the wire and the ini file see bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "unicode/decimal.h"
#include "unicode/utf8.h"

namespace netsend {

using unicode::DecimalText;
using unicode::IsAscii;
using unicode::Utf16FromUtf8;
using unicode::Utf8FromUtf16;

// Case-insensitive for Latin and Cyrillic letters, which is what computer
// and key names use.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

// Spaces off both ends, as the command line's arguments are read.
std::u16string_view TrimSpaces(std::u16string_view text);
// Spaces and tabs off both ends.
std::u16string_view TrimBlanks(std::u16string_view text);

}  // namespace netsend
