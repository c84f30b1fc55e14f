/*
 * Filters what a sender wrote into what may be drawn, one UTF-16 unit at a time. Both functions
 * drop what Hidden names; ShownText first lets line breaks and tabs through, while ShownName lets
 * neither through and also stops at a byte limit.
 */
#include "netrecv/core/display_text.h"

#include "unicode/utf8.h"

namespace netrecv {

namespace {

bool Hidden(char16_t unit) {
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) return true;
    if (unit >= 0x202A && unit <= 0x202E) return true;  // LRE RLE PDF LRO RLO
    if (unit >= 0x2066 && unit <= 0x2069) return true;  // LRI RLI FSI PDI
    return unit == 0xFEFF;
}

}  // namespace

std::u16string ShownText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit == u'\r') {
            out += u'\n';
            // The LF of a CR LF pair is skipped, since its CR has already become the break:
            // "a\r\n\rb" gives two breaks, not three.
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (unit == u'\n' || unit == u'\t' || !Hidden(unit)) {
            out += unit;
        }
    }
    return out;
}

std::u16string ShownName(std::u16string_view name) {
    std::u16string out;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        if (Hidden(unit)) continue;
        std::u16string character(1, unit);
        // A surrogate pair is measured and added as one character, so the cut can't fall between
        // its halves.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            character += name[++i];
        }
        const std::size_t length = unicode::Utf8FromUtf16(character).size();
        // With 78 bytes taken, a two-byte Cyrillic letter would make 80, over 79, and the name
        // ends there; a shorter character after it isn't tried.
        if (bytes + length > MaxShownNameBytes) break;
        bytes += length;
        out += character;
    }
    return out;
}

}  // namespace netrecv
