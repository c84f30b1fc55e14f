#include "netsend/core/settings.h"

#include <optional>

#include "unicode/decimal.h"
#include "unicode/text.h"

using unicode::DecimalText;
using unicode::EqualsIgnoringCase;
using unicode::TrimBlanks;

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
    const std::optional<std::uint64_t> value = unicode::DecimalValue(text, 9);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::u16string Quoted(std::u16string_view text) { return u"«" + std::u16string(text) + u"»"; }

std::u16string RangeProblem(std::u16string_view key, std::uint32_t least, std::uint32_t most,
                            std::u16string_view value) {
    return u"значение " + std::u16string(key) + u" должно быть целым числом от " + DecimalText(least) + u" до " +
           DecimalText(most) + u", а не " + Quoted(value) + u".";
}

// "wts и ipmsg": every name Transports takes, in the table's order.
std::u16string TransportNames() {
    const auto table = TransportTable();
    std::u16string names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) names += i + 1 == table.size() ? u" и " : u", ";
        names += table[i].iniName;
    }
    return names;
}

std::optional<std::u16string> ParseTransports(std::u16string_view value, std::vector<Transport>& out) {
    out.clear();
    std::size_t start = 0;
    while (true) {
        const auto comma = value.find(u',', start);
        const std::u16string_view item =
            TrimBlanks(value.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start));
        const std::optional<Transport> named = TransportNamed(item);
        if (!named) {
            return u"в Transports допустимы только " + TransportNames() + u" через запятую, а не " + Quoted(item) + u".";
        }
        const Transport transport = *named;
        for (Transport seen : out) {
            if (seen == transport) return u"в Transports способ " + Quoted(item) + u" указан дважды.";
        }
        out.push_back(transport);
        if (comma == std::u16string_view::npos) break;
        start = comma + 1;
    }
    return std::nullopt;
}

// What is wrong with a line of the file, in the words of the box.
using Problem = std::optional<std::u16string>;

// The line that starts at position, without its end; position moves past
// that end. Lines end with CR LF, LF or CR alone; past the last line,
// position is beyond the text.
std::u16string_view NextLine(std::u16string_view text, std::size_t& position) {
    const auto end = text.find_first_of(u"\r\n", position);
    const std::u16string_view line =
        text.substr(position, end == std::u16string_view::npos ? std::u16string_view::npos : end - position);
    if (end == std::u16string_view::npos) {
        position = text.size() + 1;
    } else {
        position = end + 1;
        if (text[end] == u'\r' && position < text.size() && text[position] == u'\n') ++position;
    }
    return line;
}

// What the lines read so far leave to the next ones.
struct ReadState {
    bool inSection = false;
    std::vector<std::u16string> seenKeys;
};

Problem ReadSectionHeader(std::u16string_view line, ReadState& state) {
    if (line.back() != u']') return u"заголовок раздела должен заканчиваться «]».";
    const std::u16string_view name = TrimBlanks(line.substr(1, line.size() - 2));
    if (!EqualsIgnoringCase(name, u"Netsend")) {
        return u"неизвестный раздел " + Quoted(name) + u"; допустим только [Netsend].";
    }
    state.inSection = true;
    return std::nullopt;
}

Problem ReadNumberKey(std::u16string_view key, std::u16string_view value, Settings& settings) {
    const NumberKey* known = nullptr;
    for (const NumberKey& candidate : NumberKeys) {
        if (EqualsIgnoringCase(candidate.name, key)) known = &candidate;
    }
    if (known == nullptr) return u"неизвестный ключ " + Quoted(key) + u".";
    const auto number = ParseNumber(value);
    if (!number || *number < known->least || *number > known->most) {
        return RangeProblem(known->name, known->least, known->most, value);
    }
    settings.*(known->field) = *number;
    return std::nullopt;
}

Problem ReadYesNo(std::u16string_view key, std::u16string_view value, bool& field) {
    if (EqualsIgnoringCase(value, u"yes") || EqualsIgnoringCase(value, u"да")) {
        field = true;
    } else if (EqualsIgnoringCase(value, u"no") || EqualsIgnoringCase(value, u"нет")) {
        field = false;
    } else {
        return u"значение " + std::u16string(key) + u" должно быть yes или no, а не " + Quoted(value) + u".";
    }
    return std::nullopt;
}

// A key's value put where the settings keep it.
Problem ReadValue(std::u16string_view key, std::u16string_view value, Settings& settings) {
    if (EqualsIgnoringCase(key, u"Transports")) return ParseTransports(value, settings.transports);
    if (EqualsIgnoringCase(key, u"SenderName")) {
        if (value.empty() || value.size() > MaxSenderNameLength) {
            return u"значение SenderName должно содержать от 1 до " + DecimalText(MaxSenderNameLength) + u" символов.";
        }
        settings.senderName = value;
        return std::nullopt;
    }
    if (EqualsIgnoringCase(key, u"ReadReceipts")) return ReadYesNo(u"ReadReceipts", value, settings.readReceipts);
    if (EqualsIgnoringCase(key, u"IpmsgPort")) {
        const auto number = ParseNumber(value);
        if (!number || *number < 1 || *number > 65535) return RangeProblem(u"IpmsgPort", 1, 65535, value);
        settings.ipmsgPort = static_cast<std::uint16_t>(*number);
        return std::nullopt;
    }
    return ReadNumberKey(key, value, settings);
}

Problem ReadKeyLine(std::u16string_view line, ReadState& state, Settings& settings) {
    const auto equals = line.find(u'=');
    if (equals == std::u16string_view::npos) return u"ожидалась строка вида «ключ = значение».";
    if (!state.inSection) return u"ключи должны стоять в разделе [Netsend].";
    const std::u16string_view key = TrimBlanks(line.substr(0, equals));
    const std::u16string_view value = TrimBlanks(line.substr(equals + 1));
    for (const std::u16string& seen : state.seenKeys) {
        if (EqualsIgnoringCase(seen, key)) return u"ключ " + Quoted(key) + u" указан дважды.";
    }
    state.seenKeys.emplace_back(key);
    return ReadValue(key, value, settings);
}

// One line as the file has it: blank, a comment, a section header or a key.
Problem ReadLine(std::u16string_view raw, ReadState& state, Settings& settings) {
    const std::u16string_view line = TrimBlanks(raw);
    if (line.empty() || line[0] == u';' || line[0] == u'#') return std::nullopt;
    for (char16_t unit : line) {
        if (unit < 0x20 && unit != u'\t') return u"в строке есть управляющий символ.";
    }
    if (line[0] == u'[') return ReadSectionHeader(line, state);
    return ReadKeyLine(line, state, settings);
}

}  // namespace

SettingsResult ParseSettings(std::u16string_view text) {
    SettingsResult result;
    if (!text.empty() && text[0] == 0xFEFF) text.remove_prefix(1);

    ReadState state;
    std::size_t lineNumber = 0;
    std::size_t position = 0;
    while (position <= text.size()) {
        const std::u16string_view line = NextLine(text, position);
        ++lineNumber;
        if (Problem problem = ReadLine(line, state, result.settings)) {
            result.ok = false;
            result.line = lineNumber;
            result.problem = std::move(*problem);
            return result;
        }
    }
    return result;
}

std::u16string SettingsText(const Settings& settings) {
    std::u16string text = u"[Netsend]\r\nTransports = ";
    for (std::size_t i = 0; i < settings.transports.size(); ++i) {
        if (i > 0) text += u", ";
        text += RowOf(settings.transports[i]).iniName;
    }
    text += u"\r\n";
    if (!settings.senderName.empty()) text += u"SenderName = " + settings.senderName + u"\r\n";
    text += u"IpmsgPort = " + DecimalText(settings.ipmsgPort) + u"\r\n";
    for (const NumberKey& key : NumberKeys) {
        text += std::u16string(key.name) + u" = " + DecimalText(settings.*(key.field)) + u"\r\n";
    }
    text += settings.readReceipts ? u"ReadReceipts = yes\r\n" : u"ReadReceipts = no\r\n";
    return text;
}

}  // namespace netsend
