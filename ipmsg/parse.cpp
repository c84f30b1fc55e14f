/*
 * Takes a received datagram apart and decodes its names. ParseDatagram has SplitFields cut it at
 * the first five colons, checks version, packet number and command, and divides the extra field at
 * its NULs; one bad field rejects the whole. DecodeNames is the second step, since it needs the
 * command's options to know how the bytes are to be read.
 */
#include "ipmsg/parse.h"

#include "ipmsg/ipmsg.h"

namespace ipmsg {

std::optional<Fields> SplitFields(std::string_view datagram) {
    std::string_view parts[5];
    std::size_t start = 0;
    for (auto& part : parts) {
        const auto colon = datagram.find(':', start);
        if (colon == std::string_view::npos) return std::nullopt;
        part = datagram.substr(start, colon - start);
        start = colon + 1;
    }
    // The rest goes over uncut, so colons in a message's text do no harm.
    return Fields{parts[0], parts[1], parts[2], parts[3], parts[4], datagram.substr(start)};
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What atoi makes of the field is 1: blanks, a sign, digits, then anything.
bool AtoiIsOne(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t value = 0;
    bool any = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        any = true;
        // This also bounds `value`: at most 1 before the next step and 19 after it, however many
        // digits come. "01" and "1_iptux" pass, "10" and "-1" do not.
        if (value > 1) return false;  // already past one: no later digit brings it back
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return any && !negative && value == 1;
}

// Checks the form and computes no value, so a number too large for 32 bits passes, up to 20 digits
// after the sign.
bool IsPacketToken(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    if (text.empty() || text.size() > 20) return false;
    for (char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

// Unlike the packet token, the command takes no sign and has to fit 32 bits, since its bits are
// tested as options.
std::optional<std::uint32_t> Command(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::string_view UpToNul(std::string_view text, std::string_view& rest) {
    const auto nul = text.find('\0');
    if (nul == std::string_view::npos) {
        // An empty `rest` lets the calls be chained: a datagram that ends early gives an empty
        // group and section, not an error.
        rest = {};
        return text;
    }
    rest = text.substr(nul + 1);
    return text.substr(0, nul);
}

}  // namespace

std::optional<Datagram> ParseDatagram(std::string_view bytes) {
    if (bytes.size() > MaxAcceptedBytes) return std::nullopt;
    const auto fields = SplitFields(bytes);
    if (!fields || !AtoiIsOne(fields->version) || !IsPacketToken(fields->packet)) return std::nullopt;
    const auto command = Command(fields->command);
    if (!command) return std::nullopt;
    Datagram datagram;
    datagram.packet = fields->packet;
    datagram.user = fields->user;
    datagram.host = fields->host;
    datagram.command = *command;
    std::string_view rest;
    datagram.text = UpToNul(fields->extra, rest);
    // `rest` may be both argument and result, because `text` is a copy of the view. An extra field
    // of "Ann", NUL, "Sales", NUL, "\nUN:ann" gives text "Ann", group "Sales" and section
    // "\nUN:ann".
    datagram.group = UpToNul(rest, rest);
    // IP Messenger for Windows sends no group at all before the section when
    // it has none; then the section stands where the group would.
    if (!datagram.group.empty() && datagram.group[0] == '\n') {
        datagram.section = datagram.group;
        datagram.group = {};
    } else {
        datagram.section = UpToNul(rest, rest);
    }
    return datagram;
}

// The fields outside the section are decoded first and serve as defaults; each usable line of the
// section then replaces one. A datagram without a section keeps the defaults.
Names DecodeNames(const Datagram& datagram, const CodePage& legacy) {
    const bool utf8 = datagram.Has(Utf8Opt);
    Names names{DecodeText(datagram.user, utf8, legacy), DecodeText(datagram.host, utf8, legacy),
                DecodeText(datagram.text, utf8, legacy), DecodeText(datagram.group, utf8, legacy)};
    if (datagram.section.empty() || datagram.section[0] != '\n') return names;
    std::string_view section = datagram.section.substr(1);
    while (!section.empty()) {
        const auto end = section.find('\n');
        const std::string_view line = section.substr(0, end);
        section = end == std::string_view::npos ? std::string_view{} : section.substr(end + 1);
        // A line is a two-letter key, ':' and the value, as in "UN:ann". Any other shape, or an
        // unknown key, is passed over and the lines after it still count.
        if (line.size() < 3 || line[2] != ':') continue;
        // The section is UTF-8 by definition, so neither Utf8Opt nor the legacy code page has a
        // say here.
        const std::u16string value = DecodeUtf8Leniently(line.substr(3));
        const std::string_view key = line.substr(0, 2);
        // An empty value must not wipe out a name already read from the other fields.
        if (value.empty()) continue;
        if (key == "UN") names.user = value;
        else if (key == "HN") names.host = value;
        else if (key == "NN") names.nickname = value;
        else if (key == "GN") names.group = value;
    }
    return names;
}

}  // namespace ipmsg
