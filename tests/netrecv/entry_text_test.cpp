// What the window says of an entry besides the sender's text: where it came
// from, what a summary stands for, and files that were not taken.
#include <gtest/gtest.h>

#include <string>

#include "netrecv/core/entry_text.h"

using namespace netrecv;

namespace {

// Builds an entry for one message, with one id, from 10.0.0.10. The expected strings below spell
// out this address and this time, so changing either here breaks them.
Unread Entry(std::u16string nickname, std::u16string user, std::u16string host) {
    Unread entry;
    entry.ids = {1};
    entry.from = {0x0A00000A, 2425};  // 10.0.0.10
    entry.nickname = std::move(nickname);
    entry.user = std::move(user);
    entry.host = std::move(host);
    entry.came = u"2027-01-04 09:00:05";
    return entry;
}

// Whatever a sender calls itself, the line starts with the address it sent from, whole.
TEST(FromLine, TheRealAddressLeadsWhateverTheNames) {
    // The nickname imitates a finished line with another address and ends in 40 spaces. The second
    // case expects it after the real address, with the trailing spaces gone.
    const std::u16string forged = u"Администратор (admin@DC01, 10.66.0.10)" + std::u16string(40, u' ');
    struct Case {
        Unread entry;
        std::u16string line;
    };
    // A nickname that is empty or equal to the user is left out along with the parentheses. Spaces
    // around a name are trimmed and a run inside is cut to one, so "BUH   01" gives "BUH 01".
    const Case cases[] = {
        {Entry(u"Бухгалтерия", u"ivanov", u"BUH-01"), u"от 10.0.0.10 — Бухгалтерия (ivanov@BUH-01)"},
        {Entry(forged, u"admin", u"DC01"), u"от 10.0.0.10 — Администратор (admin@DC01, 10.66.0.10) (admin@DC01)"},
        {Entry(u"ivanov", u"ivanov", u"BUH-01"), u"от 10.0.0.10 — ivanov@BUH-01"},
        {Entry(u"", u"   ivanov   ", u"BUH   01"), u"от 10.0.0.10 — ivanov@BUH 01"},
    };
    for (const Case& c : cases) EXPECT_EQ(FromText(c.entry), c.line);
    // With namesVary set, none of x, y or z may appear, since one sender's names would misdescribe
    // the rest.
    Unread many = Entry(u"x", u"y", u"z");
    many.summary = true;
    many.namesVary = true;
    EXPECT_EQ(FromText(many), u"от 10.0.0.10 — под разными именами");
}

TEST(Summary, SaysHowManyUnderWhichNamesAndWhen) {
    struct Case {
        std::size_t messages;
        bool namesVary;
        std::u16string lastCame;
        std::u16string text;  // up to the journal's hint
    };
    // Equal to what Entry() puts in came: a lastCame equal to it must give one time, a later one a
    // range "с … по …".
    const std::u16string first = u"2027-01-04 09:00:05";
    // Noun and verb follow Russian number agreement: 14 takes "сообщений" though it ends in 4, and
    // 21 takes "сообщение … пришло" like 1. "Его текст" is for exactly one message, so 21 still
    // has "Их тексты".
    const Case cases[] = {
        {1, false, first, u"Ещё 1 сообщение с адреса 10.0.0.10 от Нина (nina@BUH-01) пришло 2027-01-04 09:00:05. Его текст"},
        {3, false, first, u"Ещё 3 сообщения с адреса 10.0.0.10 от Нина (nina@BUH-01) пришли 2027-01-04 09:00:05. Их тексты"},
        {14, false, first, u"Ещё 14 сообщений с адреса 10.0.0.10 от Нина (nina@BUH-01) пришли 2027-01-04 09:00:05. Их тексты"},
        {12, true, u"2027-01-04 09:07:00",
         u"Ещё 12 сообщений с адреса 10.0.0.10 под разными именами пришли с 2027-01-04 09:00:05 по 2027-01-04 09:07:00. Их тексты"},
        {40000, false, u"2027-01-04 10:00:00",
         u"Ещё 40000 сообщений с адреса 10.0.0.10 от Нина (nina@BUH-01) пришли с 2027-01-04 09:00:05 по 2027-01-04 10:00:00. Их тексты"},
        {21, false, first, u"Ещё 21 сообщение с адреса 10.0.0.10 от Нина (nina@BUH-01) пришло 2027-01-04 09:00:05. Их тексты"},
    };
    for (const Case& c : cases) {
        Unread summary = Entry(u"Нина", u"nina", u"BUH-01");
        summary.summary = true;
        // The count comes from the length of ids; the repeated 7 shows that equal ids are not
        // merged.
        summary.ids.assign(c.messages, 7);
        summary.namesVary = c.namesVary;
        summary.lastCame = c.lastCame;
        const std::u16string text = SummaryText(summary);
        EXPECT_EQ(text.substr(0, c.text.size()), c.text);
        EXPECT_NE(text.find(u"в журнале"), std::u16string::npos);
    }
}

TEST(Files, TheWindowSaysFilesCameThatWereNotTaken) {
    Unread entry = Entry(u"Нина", u"nina", u"BUH-01");
    EXPECT_EQ(FilesText(entry), u"");
    entry.files = 2;
    EXPECT_EQ(FilesText(entry),
              u"К сообщению приложены файлы (2): Netrecv их не принимает — попросите отправителя передать их иначе.");
    // The same entry as a summary switches to the plural; the prefix is 13 UTF-16 units, its
    // trailing space included.
    entry.summary = true;
    EXPECT_EQ(FilesText(entry).substr(0, 13), u"К сообщениям ");
}

}  // namespace
