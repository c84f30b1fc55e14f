// What of a sender's text and names reaches the screen. A sender chooses
// every byte, so nothing it sends may steer the window: control characters
// go (but line breaks and tabs), and so do the bidi embeddings, overrides
// and isolates, which would let a text show in an order other than its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace netrecv {

// Names longer than this many UTF-8 bytes are cut, on a character boundary.
inline constexpr std::size_t MaxShownNameBytes = 79;

// Lines end with LF (CR LF and a lone CR become LF); a tab stays.
std::u16string ShownText(std::u16string_view text);
// One line: no line breaks or tabs either, and cut to MaxShownNameBytes.
std::u16string ShownName(std::u16string_view name);

}  // namespace netrecv
