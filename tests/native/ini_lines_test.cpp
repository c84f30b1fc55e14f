// The one reader of Netsend.ini's and Netrecv.ini's lines: what each line
// yields, a key to read or a problem in the words of the box.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "unicode/ini_lines.h"
#include "unicode/utf8.h"

using unicode::IniForm;
using unicode::IniLines;

namespace {

// What a line yielded; problem empty for a key to read.
struct Yield {
    std::size_t number;
    std::u16string key;
    std::u16string value;
    std::u16string problem;
    // Lets EXPECT_EQ compare whole vectors of yields, so a missing, extra or reordered line fails
    // too.
    bool operator==(const Yield& other) const {
        return number == other.number && key == other.key && value == other.value && problem == other.problem;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Yield.
// UTF-8 makes the Cyrillic in a failure message readable.
void PrintTo(const Yield& yield, std::ostream* out) {
    *out << "line " << yield.number << ": [" << unicode::Utf8FromUtf16(yield.key) << "] = ["
         << unicode::Utf8FromUtf16(yield.value) << "] " << unicode::Utf8FromUtf16(yield.problem);
}

Yield Key(std::size_t number, std::u16string key, std::u16string value) { return {number, key, value, {}}; }
Yield Problem(std::size_t number, std::u16string problem) { return {number, {}, {}, problem}; }

// Drains the reader until Next() returns nothing. Key and value are copied into owned strings, so
// the yields stay valid after the reader is gone, and a line with a problem keeps only its number
// and the problem.
std::vector<Yield> Read(std::u16string_view text, IniForm form) {
    std::vector<Yield> yields;
    IniLines lines(text, form);
    while (auto line = lines.Next()) {
        yields.push_back(line->problem ? Problem(line->number, *line->problem)
                                       : Key(line->number, std::u16string(line->key), std::u16string(line->value)));
    }
    return yields;
}

// The flag turns inline comments on: "Отдел ; касса" stays whole with Netsend and is cut to
// "Отдел" with Netrecv. The name is the one section allowed, matched in any case, and is quoted in
// the problem texts.
constexpr IniForm Netsend{u"Netsend", false};
constexpr IniForm Netrecv{u"Netrecv", true};

const std::u16string Outside = u"ключи должны стоять в разделе [Netsend].";

struct Case {
    const char* name;
    IniForm form;
    std::u16string text;
    std::vector<Yield> yields;
};

TEST(IniLines, EachLineYieldsItsKeyOrItsProblem) {
    // Far longer than the 64 units a quoted name may show: as a value it must come back whole, as
    // a section name in a problem it must be cut.
    const std::u16string huge(100000, u'x');
    const Case cases[] = {
        {"nothing", Netsend, u"", {}},
        {"only_a_mark", Netsend, u"\uFEFF", {}},
        {"blanks_and_comments", Netsend, u"\uFEFF; один\r\n# два\r\n\r\n \t \r\n[Netsend]\r\n  A = 1  ", {Key(6, u"A", u"1")}},
        {"section_in_any_case", Netsend, u"[ netSEND ]\nKey=a = b", {Key(2, u"Key", u"a = b")}},
        {"every_line_end", Netsend, u"[Netsend]\rA=1\nB=2\r\nC=3\n\rD=4",
         {Key(2, u"A", u"1"), Key(3, u"B", u"2"), Key(4, u"C", u"3"), Key(6, u"D", u"4")}},
        {"empty_key_and_value", Netsend, u"[Netsend]\n=\n", {Key(2, u"", u"")}},
        {"key_before_the_section", Netsend, u"A = 1\n[Netsend]\nA = 2", {Problem(1, Outside), Key(3, u"A", u"2")}},
        {"other_section", Netsend, u"[Other]\nA=1\n[Netsend]\nA=2",
         {Problem(1, u"неизвестный раздел «Other»; допустим только [Netsend]."), Problem(2, Outside), Key(4, u"A", u"2")}},
        {"header_without_its_end", Netsend, u"[Netsend\nA=1\n[",
         {Problem(1, u"заголовок раздела «[Netsend» должен заканчиваться «]»."), Problem(2, Outside),
          Problem(3, u"заголовок раздела «[» должен заканчиваться «]».")}},
        {"header_leaves_the_section", Netsend, u"[Netsend]\nA=1\n[Netsend\nB=2",
         {Key(2, u"A", u"1"), Problem(3, u"заголовок раздела «[Netsend» должен заканчиваться «]»."), Problem(4, Outside)}},
        {"no_equals", Netsend, u"[Netsend]\nIpmsgPort 2425", {Problem(2, u"ожидалась строка вида «ключ = значение».")}},
        {"key_twice_in_any_case", Netsend, u"[Netsend]\nPort=1\nport = 2\nПорт=3\n[Netsend]\nПОРТ=4",
         {Key(2, u"Port", u"1"), Problem(3, u"ключ «port» указан дважды, впервые — в строке 2."), Key(4, u"Порт", u"3"),
          Problem(6, u"ключ «ПОРТ» указан дважды, впервые — в строке 4.")}},
        {"control_character", Netsend, u"[Netsend]\nA = a\u0001b\n; \u0002 in a comment\nB\t=\tb\tc",
         {Problem(2, u"в строке есть управляющий символ (код 1), а допустима только табуляция."), Key(4, u"B", u"b\tc")}},
        {"control_character_in_a_header", Netrecv, u"[Net\u001Brecv]\nA=1",
         {Problem(1, u"в строке есть управляющий символ (код 27), а допустима только табуляция."),
          Problem(2, u"ключи должны стоять в разделе [Netrecv].")}},
        {"semicolon_kept_without_inline_comments", Netsend, u"[Netsend]\nSenderName = Отдел ; касса\n[Netsend] ; c",
         {Key(2, u"SenderName", u"Отдел ; касса"),
          Problem(3, u"заголовок раздела «[Netsend] ; c» должен заканчиваться «]».")}},
        {"inline_comments", Netrecv,
         u"[Netrecv]   ; приём\nA = Отдел ; касса\nB=x;y\nC=;z\nD = ; none\nE=Склад\t; этаж\nF = Отдел № 5;  ; note",
         {Key(2, u"A", u"Отдел"), Key(3, u"B", u"x;y"), Key(4, u"C", u""), Key(5, u"D", u""), Key(6, u"E", u"Склад"),
          Key(7, u"F", u"Отдел № 5;")}},
        {"huge_value_whole", Netsend, u"[Netsend]\nA = " + huge, {Key(2, u"A", huge)}},
        {"huge_section_quoted_short", Netsend, u"[" + huge + u"]",
         {Problem(1, u"неизвестный раздел «" + huge.substr(0, 64) + u"…»; допустим только [Netsend].")}},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the name
        // tells which one failed.
        EXPECT_EQ(Read(c.text, c.form), c.yields) << c.name;
    }
}

TEST(IniLines, QuotedIsCutShortOnlyPastWhatABoxShows) {
    // Exactly at the limit: 64 units are quoted whole, and a 65th is replaced by the ellipsis.
    const std::u16string sixtyFour(64, u'я');
    EXPECT_EQ(unicode::Quoted(u""), u"«»");
    EXPECT_EQ(unicode::Quoted(sixtyFour), u"«" + sixtyFour + u"»");
    EXPECT_EQ(unicode::Quoted(sixtyFour + u"z"), u"«" + sixtyFour + u"…»");
    // Not between the two halves of a character past U+FFFF.
    const std::u16string pairAtTheCut = std::u16string(63, u'a') + u"\U0001F600" + u"b";
    // The text has 66 units: 63 letters, a surrogate pair and "b". A cut at 64 would keep half of
    // the pair, so the whole pair is dropped and 63 letters remain.
    EXPECT_EQ(unicode::Quoted(pairAtTheCut), u"«" + std::u16string(63, u'a') + u"…»");
}

TEST(IniLines, CommaItemsAreTrimmedAndEmptyOnesKept) {
    using Items = std::vector<std::u16string_view>;
    // An empty text gives one empty item, not an empty list.
    EXPECT_EQ(unicode::CommaItems(u""), Items{u""});
    // The parentheses around Items keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(unicode::CommaItems(u" ipmsg , wts,\tx "), (Items{u"ipmsg", u"wts", u"x"}));
    // Two commas in a row and a comma at the end each leave an empty item, so three commas make
    // four items and the caller can notice the gaps.
    EXPECT_EQ(unicode::CommaItems(u"a,,b,"), (Items{u"a", u"", u"b", u""}));
}

}  // namespace
