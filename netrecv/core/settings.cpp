#include "netrecv/core/settings.h"

#include <optional>

#include "unicode/decimal.h"
#include "unicode/text.h"

namespace netrecv {

namespace {

using unicode::DecimalText;
using unicode::EqualsIgnoringCase;
using unicode::TrimBlanks;

std::optional<std::uint32_t> Number(std::u16string_view text, std::uint32_t most) {
    const std::optional<std::uint64_t> value = unicode::DecimalValue(text, 9);
    if (!value || *value > most) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}


// "Бухгалтерия   ; default: ..." -> "Бухгалтерия   ": a ';' after a blank (or
// first) starts a comment, as the example in settings.h writes one; "A;B" stays.
std::u16string_view WithoutComment(std::u16string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == u';' && (i == 0 || value[i - 1] == u' ' || value[i - 1] == u'\t')) return value.substr(0, i);
    }
    return value;
}

std::u16string Quoted(std::u16string_view text) { return u"«" + std::u16string(text) + u"»"; }

template <typename Each>
bool ForEachItem(std::u16string_view value, Each each) {
    std::size_t start = 0;
    while (true) {
        const auto comma = value.find(u',', start);
        const std::u16string_view item =
            TrimBlanks(value.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start));
        if (!each(item)) return false;
        if (comma == std::u16string_view::npos) return true;
        start = comma + 1;
    }
}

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
    void (*store)(Settings& settings, std::uint32_t value);
};
const NumberKey NumberKeys[] = {
    {u"ReminderMinutes", 0, 1440, [](Settings& settings, std::uint32_t value) { settings.reminderMinutes = value; }},
    {u"Port", 1, 65535,
     [](Settings& settings, std::uint32_t value) { settings.port = static_cast<std::uint16_t>(value); }},
};

Problem ReadNumber(const NumberKey& key, std::u16string_view value, Settings& settings) {
    const auto number = Number(value, key.most);
    if (!number || *number < key.least) {
        return u"значение " + std::u16string(key.name) + u" должно быть целым числом от " + DecimalText(key.least) +
               u" до " + DecimalText(key.most) + u", а не " + Quoted(value) + u".";
    }
    key.store(settings, *number);
    return std::nullopt;
}

Problem ReadCodePage(std::u16string_view value, Settings& settings, bool (*knownCodePage)(std::uint32_t)) {
    const auto number = Number(value, 65535);
    if (!number || (*number != 0 && !knownCodePage(*number))) {
        return u"CodePage должен быть номером кодовой страницы, которую знает Windows (например, 1251 или 932), а не " +
               Quoted(value) + u".";
    }
    settings.codePage = *number;
    return std::nullopt;
}

Problem ReadAnnounceTo(std::u16string_view value, Settings& settings) {
    std::vector<std::uint32_t> addresses;
    std::u16string bad;
    const bool ok = value.empty() || ForEachItem(value, [&](std::u16string_view item) {
        std::uint32_t address = 0;
        if (!ParseAddress(item, address)) bad = item;
        addresses.push_back(address);
        return bad.empty();
    });
    if (!ok) return u"в AnnounceTo допустимы только адреса IPv4 через запятую, а не " + Quoted(bad) + u".";
    settings.announceTo = std::move(addresses);
    return std::nullopt;
}

Problem ReadAllowedSenders(std::u16string_view value, Settings& settings) {
    std::vector<Subnet> subnets;
    std::u16string bad;
    const bool ok = value.empty() || ForEachItem(value, [&](std::u16string_view item) {
        Subnet subnet;
        if (!ParseSubnet(item, subnet)) bad = item;
        subnets.push_back(subnet);
        return bad.empty();
    });
    if (!ok) {
        return u"в AllowedSenders допустимы только сети вида 192.168.1.0/24 или адреса через запятую, а не " +
               Quoted(bad) + u".";
    }
    settings.allowedSenders = std::move(subnets);
    return std::nullopt;
}

Problem ReadSound(std::u16string_view value, Settings& settings) {
    if (EqualsIgnoringCase(value, u"да") || EqualsIgnoringCase(value, u"yes") || value == u"1") {
        settings.sound = true;
    } else if (EqualsIgnoringCase(value, u"нет") || EqualsIgnoringCase(value, u"no") || value == u"0") {
        settings.sound = false;
    } else {
        return u"значение Sound должно быть «да» или «нет», а не " + Quoted(value) + u".";
    }
    return std::nullopt;
}

Problem ReadTrustedSenders(std::u16string_view value, Settings& settings) {
    TrustedKeysParse parse = ParseTrustedKeys(value);
    if (!parse.problem.empty()) return parse.problem;
    settings.trustedSenders = std::move(parse.keys);
    return std::nullopt;
}

Problem ReadOnlyTrusted(std::u16string_view value, Settings& settings) {
    const bool yes = EqualsIgnoringCase(value, u"да") || EqualsIgnoringCase(value, u"yes") || value == u"1";
    if (!yes && !EqualsIgnoringCase(value, u"нет") && !EqualsIgnoringCase(value, u"no") && value != u"0") {
        return u"значение OnlyTrusted должно быть «да» или «нет», а не " + Quoted(value) + u".";
    }
    settings.onlyTrusted = yes;
    return std::nullopt;
}

// A key's value put where the settings keep it.
Problem ReadValue(std::u16string_view key, std::u16string_view value, Settings& settings,
                  bool (*knownCodePage)(std::uint32_t)) {
    if (EqualsIgnoringCase(key, u"Nickname")) return ReadName(u"Nickname", value, settings.nickname);
    if (EqualsIgnoringCase(key, u"Group")) return ReadName(u"Group", value, settings.group);
    if (EqualsIgnoringCase(key, u"CodePage")) return ReadCodePage(value, settings, knownCodePage);
    if (EqualsIgnoringCase(key, u"AnnounceTo")) return ReadAnnounceTo(value, settings);
    if (EqualsIgnoringCase(key, u"AllowedSenders")) return ReadAllowedSenders(value, settings);
    if (EqualsIgnoringCase(key, u"Sound")) return ReadSound(value, settings);
    if (EqualsIgnoringCase(key, u"TrustedSenders")) return ReadTrustedSenders(value, settings);
    if (EqualsIgnoringCase(key, u"OnlyTrusted")) return ReadOnlyTrusted(value, settings);
    for (const NumberKey& number : NumberKeys) {
        if (EqualsIgnoringCase(key, number.name)) return ReadNumber(number, value, settings);
    }
    return u"неизвестный ключ " + Quoted(key) + u".";
}

}  // namespace

bool Settings::Allows(std::uint32_t address) const {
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
        if (part.size() > 3) return false;
        const auto number = Number(part, 255);
        if (!number) return false;
        address = (address << 8) | *number;
        ++parts;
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
    if (!text.empty() && text[0] == 0xFEFF) text.remove_prefix(1);
    bool inSection = false;
    std::vector<std::u16string> seen;
    std::size_t lineNumber = 0;
    std::size_t position = 0;
    while (position <= text.size()) {
        const auto end = text.find_first_of(u"\r\n", position);
        const std::u16string_view line =
            TrimBlanks(text.substr(position, end == std::u16string_view::npos ? std::u16string_view::npos : end - position));
        position = end == std::u16string_view::npos ? text.size() + 1 : end + 1;
        if (end != std::u16string_view::npos && text[end] == u'\r' && position < text.size() && text[position] == u'\n') {
            ++position;
        }
        ++lineNumber;
        const auto problem = [&](std::u16string words) { result.problems.push_back({lineNumber, std::move(words)}); };
        if (line.empty() || line[0] == u';' || line[0] == u'#') continue;
        if (line[0] == u'[') {
            inSection = line.size() >= 2 && line.back() == u']' && EqualsIgnoringCase(TrimBlanks(line.substr(1, line.size() - 2)), u"Netrecv");
            if (!inSection) problem(u"неизвестный раздел " + Quoted(line) + u"; допустим только [Netrecv].");
            continue;
        }
        const auto equals = line.find(u'=');
        if (equals == std::u16string_view::npos) {
            problem(u"ожидалась строка вида «ключ = значение».");
            continue;
        }
        if (!inSection) {
            problem(u"ключи должны стоять в разделе [Netrecv].");
            continue;
        }
        const std::u16string_view key = TrimBlanks(line.substr(0, equals));
        const std::u16string_view value = TrimBlanks(WithoutComment(line.substr(equals + 1)));
        bool twice = false;
        for (const std::u16string& earlier : seen) twice = twice || EqualsIgnoringCase(earlier, key);
        if (twice) {
            problem(u"ключ " + Quoted(key) + u" указан дважды; взято первое значение.");
            continue;
        }
        seen.emplace_back(key);
        if (Problem bad = ReadValue(key, value, result.settings, knownCodePage)) problem(std::move(*bad));
    }
    return result;
}

}  // namespace netrecv
