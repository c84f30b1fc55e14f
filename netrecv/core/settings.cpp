/*
 * Reads settings text into a Settings value and a list of Russian problem texts. ParseSettings
 * takes the lines one by one and hands each key and value to ReadValue, which finds the key in
 * TextKeys or NumberKeys and runs the reader kept there. An empty Problem means success. A reader
 * stores its field only after the whole value has been accepted, so a refused value leaves the
 * field as it was and reading goes on with the next line.
 */
#include "netrecv/core/settings.h"

#include <optional>

#include "unicode/decimal.h"
#include "unicode/ini_lines.h"
#include "unicode/text.h"

namespace netrecv {

namespace {

using unicode::DecimalText;
using unicode::EqualsIgnoringCase;
using unicode::Quoted;

// Text that is no number and a number over `most` both come back as nullopt, so a caller can't
// tell them apart. The comparison is made on 64 bits, before the cast, so the cast loses nothing.
std::optional<std::uint32_t> Number(std::u16string_view text, std::uint32_t most) {
    const std::optional<std::uint64_t> value = unicode::DecimalValue(text, 9);
    if (!value || *value > most) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// An address alone gets 32 bits and so matches only itself. Bits below the mask may be set in the
// address, because Subnet::Holds masks both sides. On failure `subnet` may be half written; the
// caller drops it.
bool ParseSubnet(std::u16string_view text, Subnet& subnet) {
    const auto slash = text.find(u'/');
    std::uint32_t bits = 32;
    if (slash != std::u16string_view::npos) {
        const auto number = Number(text.substr(slash + 1), 32);
        if (!number) return false;
        bits = *number;
        text = text.substr(0, slash);
    }
    if (!ParseAddress(text, subnet.address)) return false;
    // For /24 the shift is 8 and the mask 0xFFFFFF00. Zero bits need a case of their own, since
    // shifting a 32-bit value by 32 is undefined; the mask 0 then holds every address.
    subnet.mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    return true;
}

using Problem = std::optional<std::u16string>;

Problem ReadName(std::u16string_view key, std::u16string_view value, std::u16string& out) {
    if (value.size() > MaxNameLength) {
        return u"значение " + std::u16string(key) + u" длиннее " + DecimalText(MaxNameLength) + u" символов.";
    }
    out = value;
    return std::nullopt;
}

// The keys whose value is a number in a range, with where it is kept.
struct NumberKey {
    std::u16string_view name;
    std::uint32_t least;
    std::uint32_t most;
    // A function instead of a member pointer, because the fields differ in width: reminderMinutes
    // has 32 bits, port 16.
    void (*store)(Settings& settings, std::uint32_t value);
};
// The upper limit of Port is what keeps its narrowing cast lossless; raise it and the stored port
// would wrap. Its lower limit refuses port 0.
const NumberKey NumberKeys[] = {
    {u"ReminderMinutes", 0, 1440, [](Settings& settings, std::uint32_t value) { settings.reminderMinutes = value; }},
    {u"Port", 1, 65535,
     [](Settings& settings, std::uint32_t value) { settings.port = static_cast<std::uint16_t>(value); }},
};

// Number checks the upper limit and the comparison here the lower one. Both failures give the same
// message, which names the whole range.
Problem ReadNumber(const NumberKey& key, std::u16string_view value, Settings& settings) {
    const auto number = Number(value, key.most);
    if (!number || *number < key.least) return unicode::NumberRangeProblem(key.name, key.least, key.most, value);
    key.store(settings, *number);
    return std::nullopt;
}

using KnownCodePage = bool (*)(std::uint32_t);

Problem ReadNickname(std::u16string_view value, Settings& settings, KnownCodePage) {
    return ReadName(u"Nickname", value, settings.nickname);
}

Problem ReadGroup(std::u16string_view value, Settings& settings, KnownCodePage) {
    return ReadName(u"Group", value, settings.group);
}

Problem ReadCodePage(std::u16string_view value, Settings& settings, KnownCodePage knownCodePage) {
    const auto number = Number(value, 65535);
    // 0 is taken without asking the platform, as it stands for the PC's own ANSI code page.
    // Another number has to be one that knownCodePage accepts.
    if (!number || (*number != 0 && !knownCodePage(*number))) {
        return u"CodePage должен быть номером кодовой страницы, которую знает Windows (например, 1251 или 932), а не " +
               Quoted(value) + u".";
    }
    settings.codePage = *number;
    return std::nullopt;
}

Problem ReadAnnounceTo(std::u16string_view value, Settings& settings, KnownCodePage) {
    // Gathered aside and moved into the settings after the last item, so one bad address keeps the
    // whole list out, not just itself. An empty value gives no items and stores an empty list.
    std::vector<std::uint32_t> addresses;
    for (std::u16string_view item : value.empty() ? std::vector<std::u16string_view>{} : unicode::CommaItems(value)) {
        std::uint32_t address = 0;
        if (!ParseAddress(item, address)) {
            return u"в AnnounceTo допустимы только адреса IPv4 через запятую, а не " + Quoted(item) + u".";
        }
        addresses.push_back(address);
    }
    settings.announceTo = std::move(addresses);
    return std::nullopt;
}

Problem ReadAllowedSenders(std::u16string_view value, Settings& settings, KnownCodePage) {
    std::vector<Subnet> subnets;
    // An empty value is good here and stores an empty list, which Settings::Allows reads as
    // everyone, not as nobody.
    for (std::u16string_view item : value.empty() ? std::vector<std::u16string_view>{} : unicode::CommaItems(value)) {
        Subnet subnet;
        if (!ParseSubnet(item, subnet)) {
            return u"в AllowedSenders допустимы только сети вида 192.168.1.0/24 или адреса через запятую, а не " +
                   Quoted(item) + u".";
        }
        subnets.push_back(subnet);
    }
    settings.allowedSenders = std::move(subnets);
    return std::nullopt;
}

// «да» or «нет» (yes/no, 1/0) into `field`.
Problem ReadYesNo(std::u16string_view name, std::u16string_view value, bool& field) {
    if (EqualsIgnoringCase(value, u"да") || EqualsIgnoringCase(value, u"yes") || value == u"1") {
        field = true;
    } else if (EqualsIgnoringCase(value, u"нет") || EqualsIgnoringCase(value, u"no") || value == u"0") {
        field = false;
    } else {
        // `field` is not touched on this path, so the setting keeps the value it had.
        return u"значение " + std::u16string(name) + u" должно быть «да» или «нет», а не " + Quoted(value) + u".";
    }
    return std::nullopt;
}

Problem ReadSound(std::u16string_view value, Settings& settings, KnownCodePage) {
    return ReadYesNo(u"Sound", value, settings.sound);
}

Problem ReadOnlyTrusted(std::u16string_view value, Settings& settings, KnownCodePage) {
    return ReadYesNo(u"OnlyTrusted", value, settings.onlyTrusted);
}

Problem ReadTrustedSenders(std::u16string_view value, Settings& settings, KnownCodePage) {
    TrustedKeysParse parse = ParseTrustedKeys(value);
    // ParseTrustedKeys reports success by an empty problem text, while a reader does so by an
    // empty optional; this test turns one into the other. The keys are moved only after it.
    if (!parse.problem.empty()) return parse.problem;
    settings.trustedSenders = std::move(parse.keys);
    return std::nullopt;
}

// The keys read each in a way of its own.
struct TextKey {
    std::u16string_view name;
    // One signature for the whole table, so readers take knownCodePage even where they don't use
    // it; ReadCodePage is the one that does.
    Problem (*read)(std::u16string_view value, Settings& settings, KnownCodePage knownCodePage);
};
const TextKey TextKeys[] = {
    {u"Nickname", ReadNickname},
    {u"Group", ReadGroup},
    {u"CodePage", ReadCodePage},
    {u"AnnounceTo", ReadAnnounceTo},
    {u"AllowedSenders", ReadAllowedSenders},
    {u"Sound", ReadSound},
    {u"TrustedSenders", ReadTrustedSenders},
    {u"OnlyTrusted", ReadOnlyTrusted},
};

// A key's value put where the settings keep it.
Problem ReadValue(std::u16string_view key, std::u16string_view value, Settings& settings, KnownCodePage knownCodePage) {
    // Key names are compared without regard to case, so "port" finds Port. A new key needs a row
    // in one of the two tables; without it the key ends in the unknown-key problem below.
    for (const TextKey& text : TextKeys) {
        if (EqualsIgnoringCase(key, text.name)) return text.read(value, settings, knownCodePage);
    }
    for (const NumberKey& number : NumberKeys) {
        if (EqualsIgnoringCase(key, number.name)) return ReadNumber(number, value, settings);
    }
    return u"неизвестный ключ " + Quoted(key) + u".";
}

}  // namespace

bool Settings::Allows(std::uint32_t address) const {
    // Without this test the default, an empty list, would fall through the loop and refuse
    // everyone.
    if (allowedSenders.empty()) return true;
    for (const Subnet& subnet : allowedSenders) {
        if (subnet.Holds(address)) return true;
    }
    return false;
}

bool ParseAddress(std::u16string_view text, std::uint32_t& address) {
    address = 0;
    int parts = 0;
    std::size_t start = 0;
    while (parts < 4) {
        const auto dot = text.find(u'.', start);
        const std::u16string_view part =
            text.substr(start, dot == std::u16string_view::npos ? std::u16string_view::npos : dot - start);
        // Limits the length as well as the value: "0001" is refused although the number would fit.
        if (part.size() > 3) return false;
        const auto number = Number(part, 255);
        if (!number) return false;
        address = (address << 8) | *number;
        ++parts;
        // Text that ends early leaves the loop here with `parts` below 4: "10.0.1" stops at 3 and
        // is refused by the return.
        if (dot == std::u16string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4 && text.find(u'.', start) == std::u16string_view::npos;
}

std::u16string AddressText(std::uint32_t address) {
    return DecimalText(address >> 24) + u"." + DecimalText((address >> 16) & 0xFF) + u"." + DecimalText((address >> 8) & 0xFF) +
           u"." + DecimalText(address & 0xFF);
}

SettingsResult ParseSettings(std::u16string_view text, bool (*knownCodePage)(std::uint32_t)) {
    SettingsResult result;
    unicode::IniLines lines(text, {u"Netrecv", true});
    while (auto line = lines.Next()) {
        // A problem the line reader found itself goes first, and ReadValue is then not called for
        // that line, so nothing of it is stored.
        Problem problem =
            line->problem ? std::move(line->problem) : ReadValue(line->key, line->value, result.settings, knownCodePage);
        if (!problem) continue;
        // Only the naming stops at the limit. Later lines are still read and their good values
        // stored: with 25 problems, 20 are named and unnamedProblems is 5.
        if (result.problems.size() < MaxNamedProblems) {
            result.problems.push_back({line->number, std::move(*problem)});
        } else {
            ++result.unnamedProblems;
        }
    }
    return result;
}

}  // namespace netrecv
