// An IP Messenger datagram as the test receivers read it:
// version:packet:user:host:command:extra, the extra's text ending at its
// first NUL. The one splitter of the tests, the peer programs and the
// benchmark; each receiver mode reads the numbers in it as its client does.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

namespace receivers {

// version:packet:user:host:command:extra; the fields as text, the extra up
// to its first NUL. `fields` counts the colons found (five when whole).
struct Fields {
    int fields = 0;
    std::string version, packet, user, host, command, text;
};

inline Fields SplitDatagram(std::string_view datagram) {
    Fields read;
    std::string* parts[] = {&read.version, &read.packet, &read.user, &read.host, &read.command};
    std::size_t start = 0;
    for (std::string* part : parts) {
        const std::size_t colon = datagram.find(':', start);
        if (colon == std::string_view::npos) return read;
        *part = std::string(datagram.substr(start, colon - start));
        start = colon + 1;
        ++read.fields;
    }
    const std::string_view extra = datagram.substr(start);
    read.text = std::string(extra.substr(0, extra.find('\0')));
    return read;
}

// strtoul of a 32-bit C library: leading spaces, a sign, decimal digits;
// past 2^32-1 it gives 2^32-1, and "-n" gives 2^32-n.
inline std::uint32_t StrtoulOf32Bits(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::uint64_t value = 0;
    bool overflow = false;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        if (value > 0xFFFFFFFFu) overflow = true, value = 0xFFFFFFFFu;
    }
    if (overflow) return 0xFFFFFFFFu;
    return negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(value))
                    : static_cast<std::uint32_t>(value);
}

}  // namespace receivers
