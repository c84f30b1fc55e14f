/*
 * Converts text between UTF-16 and the bytes of a datagram, in ASCII, in UTF-8 or by way of a
 * legacy CodePage. None of these conversions can fail: what has no counterpart becomes '?' on the
 * way out and U+FFFD on the way in. DecodeText chooses between them for a received field.
 */
#include "ipmsg/code_page.h"

#include <cstdint>

#include "unicode/utf8.h"

namespace ipmsg {

std::string AsciiCodePage::Encode(std::u16string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else {
            out += '?';
            // One character, one '?', a pair of surrogates included.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                ++i;
            }
        }
    }
    return out;
}

std::u16string AsciiCodePage::Decode(std::string_view bytes) const {
    std::u16string out;
    out.reserve(bytes.size());
    for (char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        out += value < 0x80 ? static_cast<char16_t>(value) : u'\uFFFD';
    }
    return out;
}

std::string Utf8CodePage::Encode(std::u16string_view text) const { return unicode::Utf8FromUtf16(text); }

std::u16string Utf8CodePage::Decode(std::string_view bytes) const { return DecodeUtf8Leniently(bytes); }

std::u16string DecodeUtf8Leniently(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // The longest valid sequence at i, or one byte as U+FFFD.
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte only proposes a length; whether the sequence is valid is left to
        // Utf16FromUtf8.
        if (lead >= 0xC0 && lead < 0xE0) length = 2;
        else if (lead >= 0xE0 && lead < 0xF0) length = 3;
        else if (lead >= 0xF0 && lead < 0xF8) length = 4;
        std::u16string piece;
        if (i + length <= bytes.size() && unicode::Utf16FromUtf8(bytes.substr(i, length), piece)) {
            out += piece;
            i += length;
        } else {
            // Only one byte is given up, so that a good character right after a broken one
            // survives: C3 41 reads as U+FFFD and 'A', and a text cut off after E2 82 ends in two
            // U+FFFD.
            out += u'\uFFFD';
            ++i;
        }
    }
    return out;
}

namespace {
bool HasHighByte(std::string_view bytes) {
    for (char byte : bytes) {
        if (static_cast<unsigned char>(byte) >= 0x80) return true;
    }
    return false;
}
}  // namespace

// The order matters: the sender's own statement comes first, then the guess by validity, which
// needs the whole field to be valid UTF-8. One malformed sequence sends all of it to the legacy
// code page.
std::u16string DecodeText(std::string_view bytes, bool utf8Option, const CodePage& legacy) {
    if (utf8Option) return DecodeUtf8Leniently(bytes);
    std::u16string text;
    if (HasHighByte(bytes) && unicode::Utf16FromUtf8(bytes, text)) return text;
    return legacy.Decode(bytes);
}

}  // namespace ipmsg
