/*
 * Composes the Russian lines shown for an unread entry, from its fields alone and without keeping
 * state. FromText and SummaryText share Names for the sender's account and nickname, and leave it
 * out when a summary covers differing names. The number helpers make noun and verb agree with the
 * count.
 */
#include "netrecv/core/entry_text.h"

#include "unicode/decimal.h"

namespace netrecv {

namespace {

using unicode::DecimalText;

// 1, 21, 101 take the singular ("21 сообщение пришло"); 11 does not.
bool Singular(std::size_t count) { return count % 10 == 1 && count % 100 != 11; }

// "1 сообщение", "3 сообщения", "25 сообщений".
std::u16string Messages(std::size_t count) {
    const std::size_t lastTwo = count % 100, last = count % 10;
    // The last digit decides, save for 12 to 14: 22 and 104 take "сообщения", 112 takes
    // "сообщений".
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return DecimalText(count) + (Singular(count) ? u" сообщение" : few ? u" сообщения" : u" сообщений");
}

// A run of blanks shows as one: the names are one line, and blanks are no name.
std::u16string Squeezed(std::u16string_view name) {
    std::u16string out;
    for (char16_t unit : name) {
        // A blank is dropped at the start or after another blank, so "  a  b" becomes "a b"; one
        // trailing blank can remain for the loop below.
        if (unit == u' ' && (out.empty() || out.back() == u' ')) continue;
        out += unit;
    }
    while (!out.empty() && out.back() == u' ') out.pop_back();
    return out;
}

// "Бухгалтерия (ivanov@BUH-01)", or "ivanov@BUH-01" when the nickname is the user.
std::u16string Names(const Unread& entry) {
    const std::u16string account = Squeezed(entry.user) + u"@" + Squeezed(entry.host);
    const std::u16string nickname = Squeezed(entry.nickname);
    // Both sides are squeezed before comparing, so a nickname differing from the user only in
    // extra blanks isn't shown twice, and one made of blanks counts as none.
    return nickname.empty() || nickname == Squeezed(entry.user) ? account : nickname + u" (" + account + u")";
}

}  // namespace

std::u16string FromText(const Unread& entry) {
    const std::u16string address = u"от " + AddressText(entry.from.address);
    // One name here would credit a single sender with messages that came under several.
    if (entry.summary && entry.namesVary) return address + u" — под разными именами";
    return address + u" — " + Names(entry);
}

std::u16string SummaryText(const Unread& entry) {
    const std::size_t count = entry.ids.size();
    std::u16string text = u"Ещё " + Messages(count) + u" с адреса " +
                          AddressText(entry.from.address);
    text += entry.namesVary ? u" под разными именами" : u" от " + Names(entry);
    // The verb follows the grammar of the number: 21 takes "пришло", 11 takes "пришли".
    text += Singular(count) ? u" пришло " : u" пришли ";
    // A range is given only when the two times differ; otherwise the one time stands alone.
    text += entry.lastCame.empty() || entry.lastCame == entry.came ? entry.came
                                                                   : u"с " + entry.came + u" по " + entry.lastCame;
    // This goes by the real number, not by Singular: 21 messages "пришло", yet they have "тексты".
    text += count == 1 ? u". Его текст" : u". Их тексты";
    return text + u" — в журнале: значок Netrecv в области уведомлений, «Открыть журнал».";
}

std::u16string FilesText(const Unread& entry) {
    if (entry.files == 0) return {};
    return std::u16string(entry.summary ? u"К сообщениям" : u"К сообщению") + u" приложены файлы (" +
           DecimalText(entry.files) + u"): Netrecv их не принимает — попросите отправителя передать их иначе.";
}

std::u16string MarkText(const Unread& entry) {
    return entry.confirmedBy.empty() ? u"Отправитель не подтверждён" : u"Подтверждено: " + entry.confirmedBy;
}

}  // namespace netrecv
