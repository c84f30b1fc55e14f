// Text helpers both programs share. Every text they handle is UTF-16 (what
// the platform's wide calls take and give); only the wire, the journal and
// the ini files see bytes.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

// Case-insensitive for Latin and Cyrillic letters, which is what computer
// and key names use.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);
// The text in the one case EqualsIgnoringCase compares in, to keep as a key.
std::u16string FoldedCase(std::u16string_view text);

// Spaces off both ends, as the command line's arguments are read.
std::u16string_view TrimSpaces(std::u16string_view text);
// Spaces and tabs off both ends.
std::u16string_view TrimBlanks(std::u16string_view text);

}  // namespace unicode
