/*
 * Builds the datagrams that are sent and recognises the acknowledgement of a message. The encoders
 * share one header builder, which passes both names through FieldName, so that the five colons
 * before the extra field are the only ones there. A message or plain packet names one encoding for
 * its header by an option bit, while a presence packet carries its names twice instead. No state
 * is kept between calls: the caller brings the packet number and later hands it to
 * IsAcknowledgement to match an answer.
 */
#include "ipmsg/ipmsg.h"

#include <optional>

#include "unicode/utf8.h"

namespace ipmsg {

using unicode::IsAscii;
using unicode::Utf8FromUtf16;

namespace {

// `legacy` counts only when `utf8` is false; with neither, a character beyond ASCII becomes '?'.
std::string Encode(std::u16string_view text, bool utf8, const CodePage* legacy) {
    if (utf8) return Utf8FromUtf16(text);
    return legacy ? legacy->Encode(text) : AsciiCodePage().Encode(text);
}

// CR LF and a lone CR become LF.
std::u16string WithLineFeeds(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Digits only, at most ten of them, within 32 bits.
std::optional<std::uint32_t> ParseDecimal(std::string_view text) {
    // Ten digits make at most 9999999999, which 64 bits hold, so the sum cannot overflow before
    // the range check below. Leading zeros count toward the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// A number as a receiver prints it back: "%u" or "%d" of a 32-bit value,
// so an optional sign, then digits; taken modulo 2^32.
std::optional<std::uint32_t> ParseEchoedNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const auto magnitude = ParseDecimal(text);
    if (!magnitude) return std::nullopt;
    if (negative && *magnitude > 0x80000000u) return std::nullopt;  // below INT_MIN: no int printed that
    // The subtraction wraps in unsigned arithmetic: packet 4294967295 printed with "%d" comes back
    // as "-1", and 0 - 1 is 4294967295 again.
    return negative ? static_cast<std::uint32_t>(0u - *magnitude) : *magnitude;
}

}  // namespace

// Cleaning comes before measuring, as the limit is on encoded bytes and not on characters. An
// empty name, or one of control characters alone, gives an empty field.
std::string FieldName(std::u16string_view name, bool utf8, const CodePage* legacy) {
    std::u16string clean;
    for (char16_t unit : name) {
        if (unit < 0x20 || unit == 0x7F) continue;
        clean += unit == u':' ? u';' : unit;
    }
    std::string bytes = Encode(clean, utf8, legacy);
    if (bytes.size() > MaxNameBytes) {
        // `cut` is the first byte to be dropped, and it must not be a continuation byte. With a
        // three-byte character at 95 to 97, byte 96 is one, so the cut moves back to 95 and the
        // whole character goes.
        std::size_t cut = MaxNameBytes;
        // Back off to the start of a UTF-8 sequence; a legacy code page's
        // characters are cut between units of the text instead.
        if (utf8) {
            while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
            bytes.resize(cut);
        } else {
            // Bytes of an arbitrary code page do not show where a character starts, so the text is
            // shortened by a unit and encoded anew until it fits.
            while (!clean.empty() && bytes.size() > MaxNameBytes) {
                clean.pop_back();
                bytes = Encode(clean, false, legacy);
            }
        }
    }
    return bytes;
}

namespace {
// "1:packet:user:host:command:", what every datagram begins with.
std::string Header(const Message& sender, std::uint32_t command, bool utf8, const CodePage* legacy = nullptr) {
    std::string datagram = "1:";
    datagram += std::to_string(sender.packet);
    datagram += ':';
    datagram += FieldName(sender.user, utf8, legacy);
    datagram += ':';
    datagram += FieldName(sender.host, utf8, legacy);
    datagram += ':';
    datagram += std::to_string(command);
    datagram += ':';
    return datagram;
}
}  // namespace

std::string EncodeSendMessage(const Message& message, std::uint32_t options) {
    // One option bit speaks for the whole datagram, so a single name beyond ASCII makes the text
    // travel as UTF-8 too. Without the bit all three are ASCII, and the ASCII encoding loses
    // nothing.
    const bool utf8 = !IsAscii(message.user) || !IsAscii(message.host) || !IsAscii(message.text);
    std::u16string text = WithLineFeeds(message.text);
    for (char16_t& unit : text) {
        if (unit == 0) unit = u' ';
    }
    std::uint32_t command = SendMsg | SendCheckOpt | options;
    if (utf8) command |= Utf8Opt;

    std::string datagram = Header(message, command, utf8);
    datagram += Encode(text, utf8, nullptr);
    // This NUL counts toward the limit: 8192 bytes with it still pass, and 8193 give the empty
    // string, never a shortened message.
    datagram += '\0';
    if (datagram.size() > MaxDatagramBytes) return {};
    return datagram;
}

// The sender's own number, in the second field, is not looked at. For packet 77,
// "1:500:user:pc:33:77" is an acknowledgement: 33 is 0x21, RecvMsg, and the extra field names 77.
// With an option bit set, as in 289 (0x121), it is one as well.
bool IsAcknowledgement(std::string_view datagram, std::uint32_t packet) {
    if (datagram.empty() || datagram.size() > MaxDatagramBytes) return false;
    // Five fields before the extra one; the extra one may hold ':' itself.
    std::string_view fields[5];
    std::size_t start = 0;
    for (auto& field : fields) {
        const auto colon = datagram.find(':', start);
        if (colon == std::string_view::npos) return false;
        field = datagram.substr(start, colon - start);
        start = colon + 1;
    }
    std::string_view extra = datagram.substr(start);
    if (const auto nul = extra.find('\0'); nul != std::string_view::npos) extra = extra.substr(0, nul);

    // Version 1, perhaps followed by a client's own tag ("1_iptux 0.8.3").
    const std::string_view version = fields[0];
    if (version.empty() || version[0] != '1' || (version.size() > 1 && version[1] != '_')) return false;
    const auto command = ParseDecimal(fields[4]);
    if (!command || (*command & ModeMask) != RecvMsg) return false;
    const auto acknowledged = ParseEchoedNumber(extra);
    return acknowledged && *acknowledged == packet;
}

// FieldName removes line feeds and colons, so no name can start a line of its own in the section.
// It also holds each of the eight names to MaxNameBytes, which keeps the datagram far below
// MaxDatagramBytes without a check here.
std::string EncodePresence(std::uint32_t command, const Message& sender, const Presence& presence,
                           const CodePage& legacy) {
    std::string datagram = Header(sender, command, false, &legacy);
    datagram += FieldName(presence.nickname, false, &legacy);
    datagram += '\0';
    datagram += FieldName(presence.group, false, &legacy);
    datagram += '\0';
    // From here on the names are UTF-8 whatever `legacy` is. The line feed leads each line, the
    // first included, because DecodeNames knows a section by it.
    datagram += "\nUN:" + FieldName(sender.user, true);
    datagram += "\nHN:" + FieldName(sender.host, true);
    datagram += "\nNN:" + FieldName(presence.nickname, true);
    datagram += "\nGN:" + FieldName(presence.group, true);
    return datagram;
}

std::string EncodeEntry(const Message& sender, std::u16string_view nickname) {
    // The group is left empty; its "GN:" line is still written, and DecodeNames passes over an
    // empty value.
    return EncodePresence(BrEntry | CapUtf8Opt, sender, {std::u16string(nickname), {}}, Utf8CodePage());
}

std::string EncodeExit(const Message& sender, std::u16string_view nickname) {
    return EncodePresence(BrExit | CapUtf8Opt, sender, {std::u16string(nickname), {}}, Utf8CodePage());
}

// Only the names decide on Utf8Opt. `extra` is neither converted nor examined, so it has to be
// ASCII already to agree with either setting.
std::string EncodePacket(std::uint32_t command, const Message& sender, std::string_view extra) {
    const bool utf8 = !IsAscii(sender.user) || !IsAscii(sender.host);
    if (utf8) command |= Utf8Opt;
    std::string datagram = Header(sender, command, utf8);
    datagram += extra;
    datagram += '\0';
    return datagram;
}

}  // namespace ipmsg
