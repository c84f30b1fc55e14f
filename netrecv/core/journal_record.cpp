/*
 * Turns journal records into lines of text and back. JournalLine joins the time, event name, id
 * and fields with tabs and escapes the values; ParseJournalLine splits at the tabs, which is sound
 * only because Escaped leaves none in a value. Event names and display words come from tables
 * searched in both directions, so a changed word makes lines already written unreadable. Dates are
 * worked out here by plain arithmetic on local milliseconds, with no call for a time zone.
 */
#include "netrecv/core/journal_record.h"

#include <optional>

#include "unicode/decimal.h"
#include "unicode/utf8.h"

namespace netrecv {

namespace {

struct EventName {
    JournalEvent event;
    std::u16string_view name;
};
// One table both ways, so a new event is named once.
constexpr EventName EventNames[] = {
    {JournalEvent::Received, u"пришло"},
    {JournalEvent::Shown, u"показано"},
    {JournalEvent::Read, u"прочитано"},
    {JournalEvent::ReceiptSent, u"уведомление о прочтении отправлено"},
    {JournalEvent::ReceiptAnswered, u"уведомление о прочтении подтверждено"},
    {JournalEvent::ReceiptUnanswered, u"на уведомление о прочтении нет ответа"},
    {JournalEvent::AckFailed, u"подтверждение не отправлено"},
    {JournalEvent::Notice, u"приёмник"},
};

struct DisplayWord {
    Display display;
    std::u16string_view word;
};
constexpr DisplayWord DisplayWords[] = {
    {Display::Alone, u"да"},
    {Display::InSummary, u"сводкой"},
    {Display::Not, u"нет"},
};
constexpr std::u16string_view WhyNotSeparator = u": ";

// What a console or an editor would act on rather than show: C0 and C1
// controls (ESC starts a terminal's escape sequence), the bidi marks,
// embeddings, overrides and isolates, the line and paragraph separators
// (U+0085 is among the C1 controls), a byte-order mark, and a lone half of
// a surrogate pair. Each is written as \uXXXX.
bool Unprintable(char16_t unit) {
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) return true;
    if (unit == 0x061C || unit == 0x200E || unit == 0x200F || unit == 0x2028 || unit == 0x2029) return true;
    if ((unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069)) return true;
    return unit == 0xFEFF;
}

// A character above U+FFFF is a high half followed by a low half; Escaped uses these two tests to
// find a half that stands alone.
bool HighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool LowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendCodeEscape(std::u16string& out, char16_t unit) {
    constexpr char16_t Hex[] = u"0123456789ABCDEF";
    out += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += Hex[(unit >> shift) & 0xF];
}

std::u16string Escaped(std::u16string_view value) {
    std::u16string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t unit = value[i];
        // A half counts as paired only if its neighbour on the proper side is the other half. In
        // high, high, low the first is escaped, and the last two go out unchanged as one
        // character.
        const bool paired = (HighSurrogate(unit) && i + 1 < value.size() && LowSurrogate(value[i + 1])) ||
                            (LowSurrogate(unit) && i > 0 && HighSurrogate(value[i - 1]));
        switch (unit) {
            // Doubling the backslash lets Unescaped tell a typed "\t" (written "\\t") from a real
            // tab (written "\t").
            case u'\\': out += u"\\\\"; break;
            case u'\t': out += u"\\t"; break;
            case u'\n': out += u"\\n"; break;
            case u'\r': out += u"\\r"; break;
            default:
                if (Unprintable(unit) || ((HighSurrogate(unit) || LowSurrogate(unit)) && !paired)) {
                    AppendCodeEscape(out, unit);
                } else {
                    out += unit;
                }
                break;
        }
    }
    return out;
}

// Accepts exactly four digits with capital letters, the form AppendCodeEscape writes; with
// anything else Unescaped does not treat the text as a code.
std::optional<char16_t> HexUnit(std::u16string_view digits) {
    if (digits.size() != 4) return std::nullopt;
    char16_t unit = 0;
    for (char16_t digit : digits) {
        const int value = digit >= u'0' && digit <= u'9'   ? digit - u'0'
                          : digit >= u'A' && digit <= u'F' ? digit - u'A' + 10
                                                           : -1;
        if (value < 0) return std::nullopt;
        // Each digit moves the earlier ones up four bits: "001B" goes 0, 0, 1, 0x1B.
        unit = static_cast<char16_t>(unit << 4 | value);
    }
    return unit;
}

std::u16string Unescaped(std::u16string_view value) {
    std::u16string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char16_t next = value[++i];
        // Journals written before \u was written hold none: their backslashes were all doubled.
        if (next == u'u') {
            if (const auto unit = HexUnit(value.substr(i + 1, 4))) {
                out += *unit;
                // Skips the four digits; the loop's own step then moves past the last of them.
                i += 4;
                continue;
            }
        }
        out += next == u't' ? u'\t' : next == u'n' ? u'\n' : next == u'r' ? u'\r' : next;
    }
    return out;
}

// Writes only the last two decimal digits, so a four-digit year takes two calls: 2027 / 100 gives
// 20, then 2027 itself gives 27.
void TwoDigits(std::u16string& out, std::int64_t value) {
    out += static_cast<char16_t>(u'0' + value / 10 % 10);
    out += static_cast<char16_t>(u'0' + value % 10);
}

// Days since 1970-01-01 to a civil date (H. Hinnant's days_from_civil, inverted).
void CivilFromDays(std::int64_t days, std::int64_t& year, std::int64_t& month, std::int64_t& day) {
    // Moves the start to 0000-03-01. With years that begin in March the leap day falls last, so
    // month lengths need no leap-year case.
    days += 719468;
    // An era is 400 years, 146097 days. Division truncates towards zero, so negative days are
    // lowered first to round down and keep dayOfEra from going negative.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. For 1970-01-01, dayOfEra is 135080, and
    // (135080 - 92 + 3 - 0) / 365 gives 369.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months from March fall in runs of five with 153 days, so this gives the month with March as
    // 0. For 1970-01-01, dayOfYear is 306 and shifted 10, which is January, day 1.
    const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    // January and February close a March-based year, so they belong to the next civil one: 369 + 4
    // * 400 + 1 is 1970.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Uses the same March-based year as CivilFromDays. 1970-01-01 becomes year 1969, era 4,
    // yearOfEra 369, dayOfYear 306 and dayOfEra 135080, which comes out as day 0. The two
    // functions must use the same offsets, or a time would change between writing and reading.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::optional<std::uint64_t> Number(std::u16string_view text) { return unicode::DecimalValue(text, 19); }

}  // namespace

// Gives the first field of that name, or null. The pointer is into the record and holds only while
// its fields are left unchanged.
const std::u16string* JournalRecord::Field(std::u16string_view name) const {
    for (const auto& [key, value] : fields) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::u16string LocalTimeText(std::int64_t localMs) {
    // Rounds down for times before 1970 too: -1 ms becomes second -1, then day -1 and 86399 s of
    // that day, which is 1969-12-31 23:59:59.
    const std::int64_t seconds = localMs >= 0 ? localMs / 1000 : (localMs - 999) / 1000;
    std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const std::int64_t ofDay = seconds - days * 86400;
    std::int64_t year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    std::u16string out;
    TwoDigits(out, year / 100);
    TwoDigits(out, year);
    out += u'-';
    TwoDigits(out, month);
    out += u'-';
    TwoDigits(out, day);
    out += u' ';
    TwoDigits(out, ofDay / 3600);
    out += u':';
    TwoDigits(out, ofDay / 60 % 60);
    out += u':';
    TwoDigits(out, ofDay % 60);
    return out;
}

std::string JournalLine(const JournalRecord& record) {
    std::u16string line = LocalTimeText(record.localMs);
    line += u'\t';
    for (const EventName& name : EventNames) {
        if (name.event == record.event) line += name.name;
    }
    line += u"\t№ ";
    std::u16string digits;
    std::uint64_t id = record.id;
    // The loop runs at least once, so id 0 is written as "0" and not as nothing, which
    // ParseJournalLine would refuse.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + id % 10));
        id /= 10;
    } while (id != 0);
    line += digits;
    // Only the value is escaped. A field name must hold no tab and no ": ", or the line would be
    // split in the wrong place when read.
    for (const auto& [key, value] : record.fields) line += u'\t' + key + u": " + Escaped(value);
    line += u"\r\n";  // Notepad before Windows 10 1809 shows no other line end
    return unicode::Utf8FromUtf16(line);
}

std::optional<JournalRecord> ParseJournalLine(std::string_view bytes) {
    while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n')) bytes.remove_suffix(1);
    std::u16string text;
    if (!unicode::Utf16FromUtf8(bytes, text)) return std::nullopt;
    std::vector<std::u16string_view> parts;
    std::u16string_view rest = text;
    while (true) {
        const auto tab = rest.find(u'\t');
        // Without another tab the count is npos and substr takes the whole rest, so the last part
        // is stored before the loop ends.
        parts.push_back(rest.substr(0, tab));
        if (tab == std::u16string_view::npos) break;
        rest.remove_prefix(tab + 1);
    }
    // Time, event and id must be there; fields may be absent. The check also keeps parts[2] within
    // the vector.
    if (parts.size() < 3 || parts[2].substr(0, 2) != u"№ ") return std::nullopt;
    JournalRecord record;
    // "YYYY-MM-DD HH:MM:SS"
    const std::u16string_view time = parts[0];
    // The length must be checked before the fixed positions below are cut out. The marks between
    // the numbers are not compared.
    if (time.size() != 19) return std::nullopt;
    const auto year = Number(time.substr(0, 4)), month = Number(time.substr(5, 2)), day = Number(time.substr(8, 2)),
               hour = Number(time.substr(11, 2)), minute = Number(time.substr(14, 2)), second = Number(time.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The text holds whole seconds, so a record written at 1500 ms is read back as 1000.
    record.localMs = (DaysFromCivil(static_cast<std::int64_t>(*year), static_cast<std::int64_t>(*month),
                                    static_cast<std::int64_t>(*day)) * 86400 +
                      static_cast<std::int64_t>(*hour * 3600 + *minute * 60 + *second)) * 1000;
    bool known = false;
    for (const EventName& name : EventNames) {
        if (name.name == parts[1]) {
            record.event = name.event;
            known = true;
        }
    }
    const auto id = Number(parts[2].substr(2));
    if (!known || !id) return std::nullopt;
    record.id = *id;
    for (std::size_t i = 3; i < parts.size(); ++i) {
        // The first ": " ends the name, so a value may contain ": " itself. A part without one
        // makes the whole line unreadable.
        const auto colon = parts[i].find(u": ");
        if (colon == std::u16string_view::npos) return std::nullopt;
        record.fields.emplace_back(std::u16string(parts[i].substr(0, colon)), Unescaped(parts[i].substr(colon + 2)));
    }
    return record;
}

std::u16string DisplayText(Display display, std::u16string_view whyNot) {
    std::u16string text;
    for (const DisplayWord& entry : DisplayWords) {
        if (entry.display == display) text = entry.word;
    }
    // The reason is written only with Display::Not; for the other two values whyNot is ignored.
    if (display == Display::Not && !whyNot.empty()) text += std::u16string(WhyNotSeparator) + std::u16string(whyNot);
    return text;
}

std::optional<Display> DisplayOf(std::u16string_view text) {
    for (const DisplayWord& entry : DisplayWords) {
        if (text == entry.word) return entry.display;
        // The separator must follow the word, so text that merely begins with the same letters is
        // not accepted. The comparison of the word comes first and ensures that the text is long
        // enough for the second substr.
        const bool withWhy = entry.display == Display::Not && text.substr(0, entry.word.size()) == entry.word &&
                             text.substr(entry.word.size(), WhyNotSeparator.size()) == WhyNotSeparator;
        if (withWhy) return entry.display;
    }
    return std::nullopt;
}

}  // namespace netrecv
