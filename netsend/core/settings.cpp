#include "netsend/core/settings.h"

#include <optional>

#include "netsend/core/text.h"

namespace netsend {

namespace {

struct NumberKey {
    std::u16string_view name;
    std::uint32_t least;
    std::uint32_t most;
    std::uint32_t Settings::*field;
};

const NumberKey NumberKeys[] = {
    {u"IpmsgTimeoutMs", 100, 60000, &Settings::ipmsgTimeoutMs},
    {u"IpmsgAttempts", 1, 20, &Settings::ipmsgAttempts},
    {u"PortWaitMs", 0, 600000, &Settings::portWaitMs},
    {u"WtsTimeoutMs", 500, 120000, &Settings::wtsTimeoutMs},
    {u"WtsBoxSeconds", 0, 86400, &Settings::wtsBoxSeconds},
};

std::optional<std::uint32_t> ParseNumber(std::u16string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    for (char16_t unit : text) {
        if (unit < u'0' || unit > u'9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(unit - u'0');
    }
    return value;
}

std::u16string Quoted(std::u16string_view text) { return u"«" + std::u16string(text) + u"»"; }

std::u16string RangeProblem(std::u16string_view key, std::uint32_t least, std::uint32_t most,
                            std::u16string_view value) {
    return u"значение " + std::u16string(key) + u" должно быть целым числом от " + DecimalText(least) + u" до " +
           DecimalText(most) + u", а не " + Quoted(value) + u".";
}

std::optional<std::u16string> ParseTransports(std::u16string_view value, std::vector<Transport>& out) {
    out.clear();
    std::size_t start = 0;
    while (true) {
        const auto comma = value.find(u',', start);
        const std::u16string_view item =
            TrimBlanks(value.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start));
        Transport transport;
        if (EqualsIgnoringCase(item, u"wts")) {
            transport = Transport::Wts;
        } else if (EqualsIgnoringCase(item, u"ipmsg")) {
            transport = Transport::Ipmsg;
        } else {
            return u"в Transports допустимы только wts и ipmsg через запятую, а не " + Quoted(item) + u".";
        }
        for (Transport seen : out) {
            if (seen == transport) return u"в Transports способ " + Quoted(item) + u" указан дважды.";
        }
        out.push_back(transport);
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    return std::nullopt;
}

}  // namespace

SettingsResult ParseSettings(std::u16string_view text) {
    SettingsResult result;
    if (!text.empty() && text[0] == 0xFEFF) text.remove_prefix(1);

    bool inSection = false;
    std::vector<std::u16string> seenKeys;
    std::size_t lineNumber = 0;
    std::size_t position = 0;
    auto fail = [&](std::u16string problem) {
        result.ok = false;
        result.line = lineNumber;
        result.problem = std::move(problem);
        return result;
    };

    while (position <= text.size()) {
        // Lines end with CR LF, LF or CR alone.
        const auto end = text.find_first_of(u"\r\n", position);
        const std::u16string_view raw =
            text.substr(position, end == std::u16string_view::npos ? std::u16string_view::npos : end - position);
        ++lineNumber;
        if (end == std::u16string_view::npos) {
            position = text.size() + 1;
        } else {
            position = end + 1;
            if (text[end] == u'\r' && position < text.size() && text[position] == u'\n') ++position;
        }

        const std::u16string_view line = TrimBlanks(raw);
        if (line.empty() || line[0] == u';' || line[0] == u'#') continue;
        for (char16_t unit : line) {
            if (unit < 0x20 && unit != u'\t') return fail(u"в строке есть управляющий символ.");
        }
        if (line[0] == u'[') {
            if (line.back() != u']') return fail(u"заголовок раздела должен заканчиваться «]».");
            const std::u16string_view name = TrimBlanks(line.substr(1, line.size() - 2));
            if (!EqualsIgnoringCase(name, u"Netsend")) {
                return fail(u"неизвестный раздел " + Quoted(name) + u"; допустим только [Netsend].");
            }
            inSection = true;
            continue;
        }
        const auto equals = line.find(u'=');
        if (equals == std::u16string_view::npos) return fail(u"ожидалась строка вида «ключ = значение».");
        if (!inSection) return fail(u"ключи должны стоять в разделе [Netsend].");
        const std::u16string_view key = TrimBlanks(line.substr(0, equals));
        const std::u16string_view value = TrimBlanks(line.substr(equals + 1));
        for (const std::u16string& seen : seenKeys) {
            if (EqualsIgnoringCase(seen, key)) return fail(u"ключ " + Quoted(key) + u" указан дважды.");
        }
        seenKeys.emplace_back(key);

        Settings& settings = result.settings;
        if (EqualsIgnoringCase(key, u"Transports")) {
            if (auto problem = ParseTransports(value, settings.transports)) return fail(*problem);
        } else if (EqualsIgnoringCase(key, u"SenderName")) {
            if (value.empty() || value.size() > MaxSenderNameLength) {
                return fail(u"значение SenderName должно содержать от 1 до " + DecimalText(MaxSenderNameLength) +
                            u" символов.");
            }
            settings.senderName = value;
        } else if (EqualsIgnoringCase(key, u"IpmsgPort")) {
            const auto number = ParseNumber(value);
            if (!number || *number < 1 || *number > 65535) return fail(RangeProblem(u"IpmsgPort", 1, 65535, value));
            settings.ipmsgPort = static_cast<std::uint16_t>(*number);
        } else {
            const NumberKey* known = nullptr;
            for (const NumberKey& candidate : NumberKeys) {
                if (EqualsIgnoringCase(candidate.name, key)) known = &candidate;
            }
            if (known == nullptr) return fail(u"неизвестный ключ " + Quoted(key) + u".");
            const auto number = ParseNumber(value);
            if (!number || *number < known->least || *number > known->most) {
                return fail(RangeProblem(known->name, known->least, known->most, value));
            }
            settings.*(known->field) = *number;
        }
    }
    return result;
}

std::u16string SettingsText(const Settings& settings) {
    std::u16string text = u"[Netsend]\r\nTransports = ";
    for (std::size_t i = 0; i < settings.transports.size(); ++i) {
        if (i > 0) text += u", ";
        text += settings.transports[i] == Transport::Wts ? u"wts" : u"ipmsg";
    }
    text += u"\r\n";
    if (!settings.senderName.empty()) text += u"SenderName = " + settings.senderName + u"\r\n";
    text += u"IpmsgPort = " + DecimalText(settings.ipmsgPort) + u"\r\n";
    for (const NumberKey& key : NumberKeys) {
        text += std::u16string(key.name) + u" = " + DecimalText(settings.*(key.field)) + u"\r\n";
    }
    return text;
}

}  // namespace netsend
