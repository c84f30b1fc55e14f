// Text that opens with a UTF-16 byte-order mark, as Notepad saves "Unicode"
// (little-endian) and "Unicode big endian".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace unicode {

// The text after the mark, in either byte order; none without a UTF-16 mark.
// An odd last byte is dropped.
std::optional<std::u16string> Utf16FromMarked(std::string_view bytes);

}  // namespace unicode
