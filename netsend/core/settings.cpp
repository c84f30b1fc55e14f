/*
 * Turns the text of the settings file into a Settings and writes one back out. ParseSettings
 * starts from the defaults and hands each key line to ReadValue, which picks a reader by key; what
 * no reader claims ends in ReadNumberKey. A reader returns an empty Problem once it has stored the
 * value, or the words for the box, and the first such words stop the parse. The NumberKeys table
 * serves both directions, so a key's name is the same when read and when written.
 */
#include "netsend/core/settings.h"

#include <optional>

#include "unicode/decimal.h"
#include "unicode/ini_lines.h"
#include "unicode/text.h"

using unicode::DecimalText;
using unicode::EqualsIgnoringCase;
using unicode::NumberRangeProblem;
using unicode::Quoted;

namespace netsend {

namespace {

// A number key as data: `field` points to a member of Settings, so one loop can read or write them
// all. Both bounds are allowed values.
struct NumberKey {
    std::u16string_view name;
    std::uint32_t least;
    std::uint32_t most;
    std::uint32_t Settings::*field;
};

// A row here is enough for a new 32-bit number to be parsed, checked and written. IpmsgPort has
// code of its own because its field is 16 bits wide and does not fit `field`.
const NumberKey NumberKeys[] = {
    {u"IpmsgTimeoutMs", 100, 60000, &Settings::ipmsgTimeoutMs},
    {u"IpmsgAttempts", 1, 20, &Settings::ipmsgAttempts},
    {u"PortWaitMs", 0, 600000, &Settings::portWaitMs},
    {u"WtsTimeoutMs", 500, 120000, &Settings::wtsTimeoutMs},
    {u"WtsBoxSeconds", 0, 86400, &Settings::wtsBoxSeconds},
};

// Checks no key's range: each caller compares the number with its own bounds.
std::optional<std::uint32_t> ParseNumber(std::u16string_view text) {
    const std::optional<std::uint64_t> value = unicode::DecimalValue(text, 9);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// "wts и ipmsg": every name Transports takes, in the table's order.
std::u16string TransportNames() {
    const auto table = TransportTable();
    std::u16string names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The last name is joined with " и ", the earlier ones with commas: three names would read
        // "a, b и c".
        if (i > 0) names += i + 1 == table.size() ? u" и " : u", ";
        names += table[i].iniName;
    }
    return names;
}

std::optional<std::u16string> ParseTransports(std::u16string_view value, std::vector<Transport>& out) {
    // The default order goes first, so the file's list replaces it instead of adding to it. After
    // a problem `out` holds the items before the bad one.
    out.clear();
    for (std::u16string_view item : unicode::CommaItems(value)) {
        const std::optional<Transport> named = TransportNamed(item);
        if (!named) {
            return u"в Transports допустимы только " + TransportNames() + u" через запятую, а не " + Quoted(item) + u".";
        }
        // Compares the transports, not their spelling: "ipmsg, IPMSG" is refused at the second
        // item.
        for (Transport seen : out) {
            if (seen == *named) return u"в Transports способ " + Quoted(item) + u" указан дважды.";
        }
        out.push_back(*named);
    }
    return std::nullopt;
}

// What is wrong with a line of the file, in the words of the box.
using Problem = std::optional<std::u16string>;

// Last in ReadValue's chain, so a key not in the table is unknown to the whole file.
Problem ReadNumberKey(std::u16string_view key, std::u16string_view value, Settings& settings) {
    const NumberKey* known = nullptr;
    for (const NumberKey& candidate : NumberKeys) {
        if (EqualsIgnoringCase(candidate.name, key)) known = &candidate;
    }
    if (known == nullptr) return u"неизвестный ключ " + Quoted(key) + u".";
    const auto number = ParseNumber(value);
    // The missing number is tested before it is dereferenced. IpmsgTimeoutMs = 50 falls below 100
    // and is refused, leaving the field as it was.
    if (!number || *number < known->least || *number > known->most) {
        return NumberRangeProblem(known->name, known->least, known->most, value);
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
        // The length is in UTF-16 units, so a character outside the basic plane counts as two.
        if (value.empty() || value.size() > MaxSenderNameLength) {
            return u"значение SenderName должно содержать от 1 до " + DecimalText(MaxSenderNameLength) + u" символов.";
        }
        settings.senderName = value;
        return std::nullopt;
    }
    if (EqualsIgnoringCase(key, u"ReadReceipts")) return ReadYesNo(u"ReadReceipts", value, settings.readReceipts);
    if (EqualsIgnoringCase(key, u"IpmsgPort")) {
        const auto number = ParseNumber(value);
        // The range is checked at 32 bits, before the cast: 65536 narrowed first would turn into
        // 0.
        if (!number || *number < 1 || *number > 65535) return NumberRangeProblem(u"IpmsgPort", 1, 65535, value);
        settings.ipmsgPort = static_cast<std::uint16_t>(*number);
        return std::nullopt;
    }
    return ReadNumberKey(key, value, settings);
}

}  // namespace

SettingsResult ParseSettings(std::u16string_view text) {
    SettingsResult result;
    unicode::IniLines lines(text, {u"Netsend", false});
    while (auto line = lines.Next()) {
        // A line that came with a problem of its own is not passed to ReadValue.
        Problem problem = line->problem ? std::move(line->problem) : ReadValue(line->key, line->value, result.settings);
        if (problem) {
            result.ok = false;
            result.line = line->number;
            result.problem = std::move(*problem);
            // Values from earlier lines stay in the result, so a caller has to look at `ok` before
            // using the settings.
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
    // An empty name gets no line, since ReadValue refuses an empty SenderName; without the key the
    // parse leaves it empty again.
    if (!settings.senderName.empty()) text += u"SenderName = " + settings.senderName + u"\r\n";
    text += u"IpmsgPort = " + DecimalText(settings.ipmsgPort) + u"\r\n";
    for (const NumberKey& key : NumberKeys) {
        text += std::u16string(key.name) + u" = " + DecimalText(settings.*(key.field)) + u"\r\n";
    }
    text += settings.readReceipts ? u"ReadReceipts = yes\r\n" : u"ReadReceipts = no\r\n";
    return text;
}

}  // namespace netsend
