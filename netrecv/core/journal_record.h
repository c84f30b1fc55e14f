// The journal's records: one line per event, UTF-8, so that Notepad shows
// it and the receiver reads it back at start (unread messages survive a
// logoff). A line is
//     <local date and time> TAB <event> TAB № <id> [TAB <field>: <value>]...
// and a value keeps its tabs, line breaks and backslashes as \t, \n, \r, \\,
// and what a console would obey rather than show (ESC, the other controls,
// bidi overrides, line separators) as \uXXXX, so a sender's bytes cannot
// steer the terminal the journal is read in.
// A message gets its record when it comes ("пришло", every field), and one
// more line for each later event: shown, read, receipt sent and answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace netrecv {

enum class JournalEvent { Received, Shown, Read, ReceiptSent, ReceiptAnswered, ReceiptUnanswered, AckFailed, Notice };

struct JournalRecord {
    JournalEvent event = JournalEvent::Notice;
    std::int64_t localMs = 0;  // local time, in ms since 1970-01-01 00:00
    std::uint64_t id = 0;      // the message's, from 1; 0 for a notice
    std::vector<std::pair<std::u16string, std::u16string>> fields;

    const std::u16string* Field(std::u16string_view name) const;
};

// The field names the receiver writes and reads back.
namespace field {
inline constexpr char16_t From[] = u"от";
inline constexpr char16_t User[] = u"пользователь";
inline constexpr char16_t Host[] = u"компьютер";
inline constexpr char16_t Nickname[] = u"имя";
inline constexpr char16_t Packet[] = u"номер";
inline constexpr char16_t Command[] = u"команда";
inline constexpr char16_t Acknowledgement[] = u"подтверждение";
inline constexpr char16_t Showing[] = u"показ";
inline constexpr char16_t Text[] = u"текст";
inline constexpr char16_t What[] = u"что";
inline constexpr char16_t Files[] = u"файлов не принято";
// What the signature says of the sender (sender_trust.h).
inline constexpr char16_t Signature[] = u"подпись";
// A summary's line: how many messages it stands for, and the id of its last.
inline constexpr char16_t SummaryMessages[] = u"сообщений в сводке";
inline constexpr char16_t SummaryLast[] = u"последнее в сводке";
}  // namespace field

// Whether a message came to the screen, as its record's "показ" says. Read
// back at start to bring the unread ones back, so each word is written in
// one table that writing and reading share: a changed word would lose them.
enum class Display { Alone, InSummary, Not };
// "да", "сводкой", or "нет: " and why not.
std::u16string DisplayText(Display display, std::u16string_view whyNot = {});
// What DisplayText wrote; none for a value it does not write.
std::optional<Display> DisplayOf(std::u16string_view text);

std::string JournalLine(const JournalRecord& record);
// A line as JournalLine writes it (without its line end), or none.
std::optional<JournalRecord> ParseJournalLine(std::string_view line);

// "2027-01-02 15:04:05", the local time of a record.
std::u16string LocalTimeText(std::int64_t localMs);

}  // namespace netrecv
