#include "unicode/ini_lines.h"

#include "unicode/decimal.h"
#include "unicode/text.h"

namespace unicode {

namespace {

// A line of a few thousand characters is quoted as much as a box can show.
constexpr std::size_t MaxQuotedLength = 64;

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

// "Бухгалтерия   ; default: ..." -> "Бухгалтерия   ": a ';' first or after a
// blank starts a comment; "A;B" stays.
std::u16string_view WithoutComment(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u';' && (i == 0 || text[i - 1] == u' ' || text[i - 1] == u'\t')) return text.substr(0, i);
    }
    return text;
}

std::optional<std::u16string> ControlCharacterIn(std::u16string_view line) {
    for (char16_t unit : line) {
        if (unit < 0x20 && unit != u'\t') {
            return u"в строке есть управляющий символ (код " + DecimalText(unit) + u"), а допустима только табуляция.";
        }
    }
    return std::nullopt;
}

}  // namespace

IniLines::IniLines(std::u16string_view text, IniForm form) : text_(text), form_(form) {
    if (!text_.empty() && text_[0] == 0xFEFF) text_.remove_prefix(1);
}

std::optional<IniLine> IniLines::Next() {
    while (position_ <= text_.size()) {
        const std::u16string_view line = TrimBlanks(NextLine(text_, position_));
        ++number_;
        if (line.empty() || line[0] == u';' || line[0] == u'#') continue;
        IniLine read;
        read.number = number_;
        if (line[0] == u'[') {
            read.problem = ReadHeader(line);
            if (!read.problem) continue;
        } else {
            read.problem = ReadKey(line, read);
        }
        return read;
    }
    return std::nullopt;
}

std::optional<std::u16string> IniLines::ReadHeader(std::u16string_view line) {
    inSection_ = false;
    if (auto control = ControlCharacterIn(line)) return control;
    if (form_.inlineComments) line = TrimBlanks(WithoutComment(line));
    if (line.size() < 2 || line.back() != u']') {
        return u"заголовок раздела " + Quoted(line) + u" должен заканчиваться «]».";
    }
    const std::u16string_view name = TrimBlanks(line.substr(1, line.size() - 2));
    if (!EqualsIgnoringCase(name, form_.section)) {
        return u"неизвестный раздел " + Quoted(name) + u"; допустим только [" + std::u16string(form_.section) + u"].";
    }
    inSection_ = true;
    return std::nullopt;
}

std::optional<std::u16string> IniLines::ReadKey(std::u16string_view line, IniLine& read) {
    if (auto control = ControlCharacterIn(line)) return control;
    const auto equals = line.find(u'=');
    if (equals == std::u16string_view::npos) return u"ожидалась строка вида «ключ = значение».";
    if (!inSection_) return u"ключи должны стоять в разделе [" + std::u16string(form_.section) + u"].";
    read.key = TrimBlanks(line.substr(0, equals));
    const std::u16string_view value = line.substr(equals + 1);
    read.value = TrimBlanks(form_.inlineComments ? WithoutComment(value) : value);
    const auto [earlier, first] = seenKeys_.emplace(FoldedCase(read.key), read.number);
    if (!first) {
        return u"ключ " + Quoted(read.key) + u" указан дважды, впервые — в строке " + DecimalText(earlier->second) + u".";
    }
    return std::nullopt;
}

std::u16string Quoted(std::u16string_view text) {
    if (text.size() <= MaxQuotedLength) return u"«" + std::u16string(text) + u"»";
    std::size_t cut = MaxQuotedLength;
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // not between the halves of a pair
    return u"«" + std::u16string(text.substr(0, cut)) + u"…»";
}

std::vector<std::u16string_view> CommaItems(std::u16string_view value) {
    std::vector<std::u16string_view> items;
    std::size_t start = 0;
    while (true) {
        const auto comma = value.find(u',', start);
        items.push_back(
            TrimBlanks(value.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start)));
        if (comma == std::u16string_view::npos) return items;
        start = comma + 1;
    }
}

std::u16string NumberRangeProblem(std::u16string_view key, std::uint32_t least, std::uint32_t most,
                                  std::u16string_view value) {
    return u"значение " + std::u16string(key) + u" должно быть целым числом от " + DecimalText(least) + u" до " +
           DecimalText(most) + u", а не " + Quoted(value) + u".";
}

}  // namespace unicode
