// Text in a datagram: UTF-8, or the sender's legacy code page (Windows'
// ANSI code page, 1251 in Russian offices, 932 in Japanese ones). Which
// legacy code page is the platform's to know, so it comes in as a CodePage.
#pragma once

#include <string>
#include <string_view>

namespace ipmsg {

class CodePage {
public:
    virtual ~CodePage() = default;
    // A character the code page has no byte for becomes '?'.
    virtual std::string Encode(std::u16string_view text) const = 0;
    // A byte (or sequence) that means nothing in the code page becomes U+FFFD.
    virtual std::u16string Decode(std::string_view bytes) const = 0;
};

// ASCII alone: what a sender that knows no code page can promise.
class AsciiCodePage final : public CodePage {
public:
    std::string Encode(std::u16string_view text) const override;
    std::u16string Decode(std::string_view bytes) const override;
};

// UTF-8 in the place of a legacy code page: for a packet to one receiver
// alone from a sender that knows no legacy code page (Netsend's entry and
// exit), so that a receiver reading the whole packet as UTF-8 (iptux) gets
// the names, one reading the UTF-8 section (IP Messenger for Windows) gets
// them from there, and the packet still carries no IPMSG_UTF8OPT.
class Utf8CodePage final : public CodePage {
public:
    std::string Encode(std::u16string_view text) const override;
    std::u16string Decode(std::string_view bytes) const override;
};

// UTF-8 with every malformed sequence as U+FFFD.
std::u16string DecodeUtf8Leniently(std::string_view bytes);

// How a receiver reads a text field: as UTF-8 when the command says so
// (IPMSG_UTF8OPT); as UTF-8 too when it is valid UTF-8 and holds a byte above
// 127, which a legacy code page's text almost never is (iptux sends UTF-8
// without the option: its CoreThread encodes by its own setting); anything
// else in the legacy code page.
std::u16string DecodeText(std::string_view bytes, bool utf8Option, const CodePage& legacy);

}  // namespace ipmsg
