// What the receiver keeps on disk and reads back: journal lines, duplicate
// keys, Netrecv.ini.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "netrecv/core/duplicates.h"
#include "netrecv/core/journal_record.h"
#include "netrecv/core/settings.h"
#include "unicode/byte_order.h"
#include "unicode/utf8.h"

using namespace netrecv;

namespace {

constexpr std::uint32_t Sender = 0x0A000005;

TEST(Journal, ALineReadsBackAsItWasWritten) {
    JournalRecord record;
    record.event = JournalEvent::Received;
    // Counted on the local clock, not in UTC, so the expected text holds whatever time zone the
    // test machine is in.
    record.localMs = 1767236645000;  // 2026-01-01 03:04:05
    record.id = 1234;
    // The text holds a tab, a line feed, a backslash and a carriage return: the characters that
    // would split a field or a line, or be taken for the start of an escape.
    record.fields = {{field::From, u"10.0.0.5:2425"}, {field::Text, u"tab\there\nline\\end\r"}};
    const std::string line = JournalLine(record);
    // The bytes are UTF-8 for "пришло", "№ 1234", "от: " and "текст: ". Time, event, number and
    // fields are parted by tabs, and CR LF ends the line, so those characters may stand inside a
    // value only in their escaped form.
    EXPECT_EQ(line, "2026-01-01 03:04:05\t\xD0\xBF\xD1\x80\xD0\xB8\xD1\x88\xD0\xBB\xD0\xBE\t\xE2\x84\x96 1234\t"
                    "\xD0\xBE\xD1\x82: 10.0.0.5:2425\t\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82: tab\\there\\nline\\\\end\\r\r\n");
    const auto back = ParseJournalLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->event, JournalEvent::Received);
    EXPECT_EQ(back->localMs, record.localMs);
    EXPECT_EQ(back->id, 1234u);
    EXPECT_EQ(back->fields, record.fields);
}

// A sender's controls reach the file as text a console shows, and read back as they came.
TEST(Journal, WhatATerminalWouldObeyIsWrittenAsTextAndReadBack) {
    struct Case {
        std::u16string value;
        std::string written;  // the value as it stands in the line
    };
    const Case cases[] = {
        {u"\x1B]0;pwned\x07\x1B[2J", "\\u001B]0;pwned\\u0007\\u001B[2J"},
        {u"a\u0085b\u2028c\u2029d", "a\\u0085b\\u2028c\\u2029d"},
        {u"\u202Etxt.exe\u2066\u200F", "\\u202Etxt.exe\\u2066\\u200F"},
        {u"\x7F\x9B\uFEFF", "\\u007F\\u009B\\uFEFF"},
        {u"lone \xD800 half, whole \U0001F600", "lone \\uD800 half, whole \xF0\x9F\x98\x80"},
        {u"\\u0041 stays a backslash and u0041", "\\\\u0041 stays a backslash and u0041"},
        {u"Привет\tok", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\\tok"},
    };
    for (const Case& c : cases) {
        JournalRecord record;
        record.event = JournalEvent::Received;
        record.id = 1;
        record.fields = {{field::Text, c.value}};
        const std::string line = JournalLine(record);
        // The first ": " is the one after the field's name, since the colons in the time have
        // digits after them. With a single field, the value then runs to the end of the line.
        const std::string value = line.substr(line.find(": ") + 2);
        EXPECT_EQ(value, c.written + "\r\n");
        const auto back = ParseJournalLine(line);
        ASSERT_TRUE(back) << c.written;
        EXPECT_EQ(back->fields, record.fields) << c.written;
    }
    // A journal of an earlier version held them raw, and still reads.
    const auto old = ParseJournalLine("2026-01-01 03:04:05\t\xD0\xBF\xD1\x80\xD0\xB8\xD1\x88\xD0\xBB\xD0\xBE\t\xE2\x84\x96 3\t"
                                      "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82: \x1B[31mred \\\\u0041\r\n");
    ASSERT_TRUE(old);
    // The raw ESC is taken as it stands. The file's two backslashes make one, and that uses them
    // up, so the u0041 behind them stays plain text.
    EXPECT_EQ(*old->Field(field::Text), u"\x1B[31mred \\u0041");
}

TEST(Journal, LinesThatAreNotOursAreNone) {
    // In turn: nothing, no tabs, no number, an unknown event word, a number that is not digits, a
    // bad date, a field without its colon, and bytes that are not UTF-8. The Cyrillic here sits in
    // narrow literals, so the compiler must keep them as UTF-8, or these lines would fail for the
    // wrong reason.
    for (const char* line : {"", "garbage", "2026-01-01 03:04:05\tпришло", "2026-01-01 03:04:05\tвзорвалось\t№ 1",
                             "2026-01-01 03:04:05\tпришло\t№ x", "2026-13-01\tпришло\t№ 1",
                             "2026-01-01 03:04:05\tпришло\t№ 1\tno colon", "\xFF\xFE"}) {
        EXPECT_FALSE(ParseJournalLine(line)) << line;
    }
}

// Older journals hold these words; a message is brought back unread by them.
TEST(Journal, DisplayWordsReadBackAsTheyWereWritten) {
    const struct {
        Display display;
        std::u16string_view whyNot;
        std::u16string_view text;
    } cases[] = {
        {Display::Alone, {}, u"да"},
        {Display::InSummary, {}, u"сводкой"},
        {Display::Not, u"зашифровано, прочитать нельзя", u"нет: зашифровано, прочитать нельзя"},
        {Display::Not, {}, u"нет"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayText(c.display, c.whyNot), c.text);
        // Only the kind is read back; the reason after "нет: " does not come with it.
        EXPECT_EQ(DisplayOf(c.text), c.display) << unicode::Utf8FromUtf16(c.text);
    }
    // The match is exact: a capital, a trailing space, or more after the word makes it no display
    // word, and "нет" may be followed only by its colon and reason.
    for (std::u16string_view text : {u"", u"Да", u"да ", u"сводкой: 2", u"нетто"}) {
        EXPECT_FALSE(DisplayOf(text)) << unicode::Utf8FromUtf16(text);
    }
}

TEST(Journal, LocalTimes) {
    EXPECT_EQ(LocalTimeText(0), u"1970-01-01 00:00:00");
    // The leap day of a century year that 400 divides, where a shortened leap year rule goes
    // wrong.
    EXPECT_EQ(LocalTimeText(951782400000), u"2000-02-29 00:00:00");
    // The last millisecond of the year: the 999 ms are cut off, not rounded up into 2100.
    EXPECT_EQ(LocalTimeText(4102444799999), u"2099-12-31 23:59:59");
}

TEST(DuplicateKeyFile, KeepsTheNewestWithinADay) {
    DuplicateKeys keys;
    std::string file;
    const std::uint64_t now = 1767225600;
    // Each key is a second newer than the one before, so age and number agree. What Add returns is
    // appended, so the file keeps the ten lines whose keys memory has dropped, and Load must apply
    // the bound again.
    for (std::uint64_t key = 1; key <= MaxDuplicateKeys + 10; ++key) file += keys.Add(key, Sender, now + key);
    EXPECT_EQ(keys.Size(), MaxDuplicateKeys);
    EXPECT_FALSE(keys.Contains(10, now + 5000)) << "the oldest went first";
    EXPECT_TRUE(keys.Contains(11, now + 5000));

    DuplicateKeys reread;
    reread.Load(file + "12 34\ncut sho", now + 5000);  // a crash's half line is no key
    EXPECT_EQ(reread.Size(), MaxDuplicateKeys);
    EXPECT_TRUE(reread.Contains(MaxDuplicateKeys + 10, now + 5000));
    // The newest key was added at now + MaxDuplicateKeys + 10, so this asks exactly
    // DuplicateKeySeconds later: at that second the key has already lapsed.
    EXPECT_FALSE(reread.Contains(MaxDuplicateKeys + 10, now + MaxDuplicateKeys + 10 + DuplicateKeySeconds));
}

TEST(DuplicateKeyFile, IsRewrittenOnceItHasGrownWellPastWhatItHolds) {
    DuplicateKeys keys;
    std::size_t lines = 0;
    while (!keys.WantsRewrite()) {
        keys.Add(lines, Sender, 1767225600);
        ++lines;
    }
    // The lines written are what counts, including those whose keys were dropped: exactly twice
    // the bound is still tolerated, and one line more asks for the rewrite.
    EXPECT_EQ(lines, 2 * MaxDuplicateKeys + 1);
    // One line for each key still held; taking it also starts the count of lines afresh, which the
    // last check relies on.
    const std::string file = keys.Rewrite();
    EXPECT_EQ(static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')), MaxDuplicateKeys);
    EXPECT_FALSE(keys.WantsRewrite());
}

// Takes the place of asking the system which code pages it has, so the results do not depend on
// the machine.
bool AnyCodePage(std::uint32_t page) { return page == 1251 || page == 932; }

TEST(NetrecvIni, EveryKeyWithItsDefault) {
    const SettingsResult empty = ParseSettings(u"", AnyCodePage);
    EXPECT_TRUE(empty.problems.empty());
    EXPECT_TRUE(empty.settings.sound);
    EXPECT_EQ(empty.settings.port, 2425);
    // With no AllowedSenders, any address may send; this one is 1.2.3.4.
    EXPECT_TRUE(empty.settings.Allows(0x01020304));

    // Also covered here: a BOM before a comment line, a key in small letters, blanks around the
    // equals sign or none, and a last line without a line end.
    const SettingsResult full = ParseSettings(
        u"\uFEFF; как сохраняет Блокнот\r\n[Netrecv]\r\nNickname = Бухгалтерия\r\ngroup=Офис\r\nCodePage = 932\r\n"
        u"AnnounceTo = 10.0.1.255, 10.0.2.7\r\nAllowedSenders = 10.0.0.0/8, 192.168.1.7\r\nSound = нет\r\n"
        u"ReminderMinutes = 15\r\nPort = 2426",
        AnyCodePage);
    EXPECT_TRUE(full.problems.empty()) << (full.problems.empty() ? "" : std::string(full.problems[0].text.begin(), full.problems[0].text.end()));
    EXPECT_EQ(full.settings.nickname, u"Бухгалтерия");
    EXPECT_EQ(full.settings.group, u"Офис");
    EXPECT_EQ(full.settings.codePage, 932u);
    EXPECT_EQ(full.settings.announceTo, (std::vector<std::uint32_t>{0x0A0001FF, 0x0A000207}));
    EXPECT_TRUE(full.settings.Allows(0x0A123456));
    EXPECT_TRUE(full.settings.Allows(0xC0A80107));
    EXPECT_FALSE(full.settings.Allows(0xC0A80108));
    EXPECT_FALSE(full.settings.sound);
    EXPECT_EQ(full.settings.reminderMinutes, 15u);
    EXPECT_EQ(full.settings.port, 2426);
}

TEST(NetrecvIni, EveryProblemIsNamedAndItsDefaultTaken) {
    const SettingsResult result = ParseSettings(
        u"Sound = нет\n[Netrecv]\nSound = может быть\nCodePage = 99999\nCodePage = 1251\nColour = red\n"
        u"AllowedSenders = 10.0.0.0/33\nAnnounceTo = 10.0.0.256\nReminderMinutes = -1\njunk\n[Other]\nPort = 1",
        AnyCodePage);
    std::vector<std::size_t> lines;
    for (const SettingsProblem& problem : result.problems) lines.push_back(problem.line);
    EXPECT_EQ(lines, (std::vector<std::size_t>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(result.settings.sound);
    EXPECT_EQ(result.settings.codePage, 0u);
    EXPECT_TRUE(result.settings.allowedSenders.empty());
    EXPECT_EQ(result.settings.port, 2425);
}

// A file of junk is named in a box of a few lines, the rest counted.
TEST(NetrecvIni, AFileOfJunkNamesItsFirstProblemsAndCountsTheRest) {
    std::u16string junk = u"[Netrecv]\n";
    for (int line = 0; line < 5000; ++line) junk += u"мусор\n";
    junk += u"Port = 2426\n";
    const SettingsResult result = ParseSettings(junk, AnyCodePage);
    ASSERT_EQ(result.problems.size(), MaxNamedProblems);
    EXPECT_EQ(result.problems.front().line, 2u);
    EXPECT_EQ(result.problems.back().line, MaxNamedProblems + 1);
    EXPECT_EQ(result.unnamedProblems, 5000 - MaxNamedProblems);
    EXPECT_EQ(result.settings.port, 2426) << "the good lines after them still count";
}

// A line that is no key to read is named as Netsend.ini's would be, and
// the reading goes on.
TEST(NetrecvIni, ALineThatIsNoKeyIsNamedInTheWordsOfBothPrograms) {
    const SettingsResult result = ParseSettings(
        u"[Netrecv]\nNickname = Бух\u0001\n[Netrecv\nPort = 1\n[Другой]\n[Netrecv]   ; снова\nPort = 2426\nport = 2427",
        AnyCodePage);
    const std::vector<std::pair<std::size_t, std::u16string>> expected = {
        {2, u"в строке есть управляющий символ (код 1), а допустима только табуляция."},
        {3, u"заголовок раздела «[Netrecv» должен заканчиваться «]»."},
        {4, u"ключи должны стоять в разделе [Netrecv]."},
        {5, u"неизвестный раздел «Другой»; допустим только [Netrecv]."},
        {8, u"ключ «port» указан дважды, впервые — в строке 7."},
    };
    std::vector<std::pair<std::size_t, std::u16string>> named;
    for (const SettingsProblem& problem : result.problems) named.emplace_back(problem.line, problem.text);
    EXPECT_EQ(named, expected);
    // The control character costs the whole value; the letters before it are not kept.
    EXPECT_TRUE(result.settings.nickname.empty());
    EXPECT_EQ(result.settings.port, 2426);
}

// The form the settings' own comment shows: a comment after the value.
TEST(NetrecvIni, AnInlineCommentIsNoPartOfTheValue) {
    struct Case {
        std::u16string line;
        std::u16string nickname;
    };
    // A semicolon opens a comment only at the start of the value or after a blank or tab. So "A;B"
    // stays whole, and "Отдел № 5;" keeps the semicolon that touches the 5 and loses the one after
    // the blanks.
    const Case cases[] = {
        {u"Nickname        = Бухгалтерия       ; default: the Windows user name", u"Бухгалтерия"},
        {u"Nickname=Склад\t; второй этаж", u"Склад"},
        {u"Nickname = ; none", u""},
        {u"Nickname = A;B", u"A;B"},
        {u"Nickname = Отдел № 5;  ; note", u"Отдел № 5;"},
    };
    for (const Case& c : cases) {
        const SettingsResult result = ParseSettings(u"[Netrecv]\r\n" + c.line + u"\r\nPort = 2426 ; tests only", AnyCodePage);
        EXPECT_TRUE(result.problems.empty()) << std::string(c.line.begin(), c.line.end());
        EXPECT_EQ(result.settings.nickname, c.nickname);
        EXPECT_EQ(result.settings.port, 2426);
    }
}

// Notepad's "Unicode" and "Unicode big endian": the same text either way.
TEST(NetrecvIni, UnicodeInEitherByteOrderReads) {
    const std::u16string text = u"[Netrecv]\r\nNickname = Бух";
    std::string little = "\xFF\xFE", big = "\xFE\xFF";
    // Б is U+0411: the little file gets 11 04, the big one 04 11.
    for (char16_t unit : text) {
        little += static_cast<char>(unit & 0xFF);
        little += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit & 0xFF);
    }
    // The mark only chooses the byte order and is not part of the text returned.
    EXPECT_EQ(unicode::Utf16FromMarked(little), text);
    EXPECT_EQ(unicode::Utf16FromMarked(big), text);
    EXPECT_EQ(unicode::Utf16FromMarked(big + "\x04"), text) << "an odd last byte is dropped";
    // A UTF-8 mark, no mark and half a mark all give no value, which a caller can tell from an
    // empty text.
    EXPECT_FALSE(unicode::Utf16FromMarked("\xEF\xBB\xBF[Netrecv]"));
    EXPECT_FALSE(unicode::Utf16FromMarked("[Netrecv]"));
    EXPECT_FALSE(unicode::Utf16FromMarked("\xFE"));
    EXPECT_EQ(ParseSettings(*unicode::Utf16FromMarked(big), AnyCodePage).settings.nickname, u"Бух");
}

}  // namespace
