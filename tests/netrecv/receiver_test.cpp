// The receiver's protocol: what other senders really send, and what it
// answers, shows and journals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netrecv/core/receiver.h"
#include "tests/netrecv/station.h"
#include "tests/support/iconv_code_page.h"

using namespace netrecv;
using namespace std::string_literals;

namespace {

using testing_station::Sender;
constexpr std::uint32_t Other = 0x0A000006;

using testing_station::Station;

// Keeps the order in which the receiver listed its sends, and drops the destinations; the relay
// test, which needs those, uses SendsOf.
std::vector<std::string> Sent(const std::vector<Action>& actions) {
    std::vector<std::string> sent;
    for (const Action& action : actions) {
        if (action.kind == Action::Kind::Send) sent.push_back(action.bytes);
    }
    return sent;
}

// "1:<ours>:petrov:KASSA-2:<command>:<extra>" -> "<command>:<extra>"
std::string Reply(const std::string& datagram) {
    // Steps over version, number, user and host, so "1:5:petrov:KASSA-2:33:7" gives "33:7". A
    // closing zero byte stays in the result, so expectations must include it. The datagram needs
    // four colons: a failed find is npos, and npos + 1 starts again from 0.
    std::size_t at = 0;
    for (int colon = 0; colon < 4; ++colon) at = datagram.find(':', at) + 1;
    return datagram.substr(at);
}

// "1:<number>:..." -> "<number>"
std::string PacketNumber(const std::string& datagram) {
    // The number lies between the first two colons and stays text, so a sign or an odd spelling
    // survives. The version field may be long, as in "1_iptux 0.8.3", as long as it holds no
    // colon.
    const std::size_t at = datagram.find(':') + 1;
    return datagram.substr(at, datagram.find(':', at) - at);
}

std::size_t Journalled(const std::vector<Action>& actions) {
    std::size_t count = 0;
    // The comparison adds 1 for a journal line and 0 for any other action.
    for (const Action& action : actions) count += action.kind == Action::Kind::Journal;
    return count;
}

// One message as its sender repeats it: the copies go in the order listed, and may differ in
// padding, option bits and source port.
struct Resends {
    const char* name;
    std::vector<std::pair<std::string, std::uint16_t>> copies;  // datagram, source port
};

// The fixture holds no state: each case builds its own Station, so no duplicate keys leak from one
// sender's case into the next.
class WhatSendersSend : public ::testing::TestWithParam<Resends> {};

// Every copy is acknowledged with the number as it came; one is shown.
TEST_P(WhatSendersSend, EachShownOnceEachAcknowledged) {
    Station station;
    for (const auto& [datagram, port] : GetParam().copies) {
        const auto actions = station.Send(datagram, Sender, port);
        const auto sent = Sent(actions);
        ASSERT_EQ(sent.size(), 1u) << datagram;
        const std::size_t start = datagram.find(':') + 1;
        // The expected number is cut from the datagram as text, since the sender looks for what it
        // wrote: -2085398699 must come back so, not as the unsigned 2209568597.
        const std::string token = datagram.substr(start, datagram.find(':', start) - start);
        EXPECT_EQ(Reply(sent[0]), "33:" + token + "\0"s);
        // Time passes between the copies, so recognising them may not depend on their coming in
        // the same instant.
        station.Advance(500);
    }
    // Counted after the last copy: a resend that slipped past the duplicate check would make this
    // two or more.
    EXPECT_EQ(station.receiver.Waiting().size(), 1u);
}

// The copies show what a duplicate key must ignore. Option bits change: 16672 is 288 + 16384 and
// 8913184 is 8388896 + 524288. So may the source port and the number of closing zero bytes. The s
// suffix keeps those zero bytes in the strings; a plain literal would be cut at the first one.
INSTANTIATE_TEST_SUITE_P(
    Senders, WhatSendersSend,
    ::testing::Values(
        // IP Messenger for Windows: the same datagram, the last ones padded with zero bytes.
        Resends{"ipmsg_windows_padded",
                {{"1:1767225600:bob:BUH:288:hello\0"s, 2425},
                 {"1:1767225600:bob:BUH:288:hello\0"s, 2425},
                 {"1:1767225600:bob:BUH:288:hello\0\0\0\0\0\0\0\0"s, 2425}}},
        // Its "retry?" resend, after the person said yes: the same again, later.
        Resends{"ipmsg_windows_retry", {{"1:99:bob:BUH:8388896:Привет\0"s, 2425}, {"1:99:bob:BUH:8388896:Привет\0"s, 2425}}},
        // The Java ports set IPMSG_RETRYOPT on a resend.
        Resends{"java_retryopt", {{"1:55:joe:MAC:288:hi\0"s, 2425}, {"1:55:joe:MAC:16672:hi\0"s, 2425}}},
        // Netsend sends again after its courier went away: NOADDLISTOPT, another port.
        Resends{"netsend_redelivery",
                {{"1:2000:admin:ADM:8388896:\xD0\xA1\xD0\xB1\xD0\xBE\xD1\x80\0"s, 2425},
                 {"1:2000:admin:ADM:8913184:\xD0\xA1\xD0\xB1\xD0\xBE\xD1\x80\0"s, 50123}}},
        // IP Messenger for Windows prints a number of 2^31 or more as negative.
        Resends{"negative_token", {{"1:-2085398699:bob:BUH:288:x\0"s, 2425}, {"1:-2085398699:bob:BUH:288:x\0"s, 2425}}},
        Resends{"iptux_version_tag", {{"1_iptux 0.8.3:3:root:vm:288:hi"s, 2425}, {"1_iptux 0.8.3:3:root:vm:288:hi"s, 2425}}}),
    [](const ::testing::TestParamInfo<Resends>& info) { return std::string(info.param.name); });

// The packet number alone can't name a message. Number 1 comes three times here: twice from one
// address with different texts, and once from another address with the first text again. All three
// must be shown.
TEST(Duplicates, IptuxAfterARestartIsNotTakenForAnOldMessage) {
    Station station;
    station.Send("1_iptux 0.8.3:1:root:vm:288:first"s);
    station.Send("1_iptux 0.8.3:2:root:vm:288:second"s);
    // iptux restarted: its numbers begin at 1 again.
    station.Send("1_iptux 0.8.3:1:root:vm:288:after restart"s);
    // No time passes between the three, so the third is told from the first by its text and not by
    // its age.
    ASSERT_EQ(station.receiver.Waiting().size(), 3u);
    EXPECT_EQ(station.receiver.Waiting()[2].text, u"after restart");
    // The same number and text from another address is another message.
    station.Send("1_iptux 0.8.3:1:root:vm:288:first"s, Other);
    EXPECT_EQ(station.receiver.Waiting().size(), 4u);
}

// Goes through the stored form of the keys: the bytes of the DuplicateKey actions, joined in
// order, are what LoadKeys reads back in a new receiver.
TEST(Duplicates, KeysOutliveTheProgram) {
    Station first;
    std::string file;
    for (const Action& action : first.Send("1:5:bob:BUH:288:hi"s)) {
        if (action.kind == Action::Kind::DuplicateKey) file += action.bytes;
    }
    // Without this the later checks would run on an empty file, and the last one would pass for
    // the wrong reason.
    ASSERT_FALSE(file.empty());
    Station second;
    second.receiver.LoadKeys(file, second.clock.unixSeconds);
    const auto actions = second.Send("1:5:bob:BUH:288:hi"s);
    // A repeated message usually means that the first acknowledgement was lost. Silence here would
    // leave the sender repeating it or reporting a failure.
    EXPECT_EQ(Sent(actions).size(), 1u) << "acknowledged again";
    EXPECT_TRUE(second.receiver.Waiting().empty()) << "and not shown again";
    // A day later the key is gone.
    Station late;
    // Only the time handed to LoadKeys is moved on; the station's own clock is not. The key must
    // therefore be dropped by that time, at an age of exactly DuplicateKeySeconds.
    late.receiver.LoadKeys(file, late.clock.unixSeconds + DuplicateKeySeconds);
    late.Send("1:5:bob:BUH:288:hi"s);
    EXPECT_EQ(late.receiver.Waiting().size(), 1u);
}

// One datagram to a fresh receiver and all that may come of it. The reply and the showing are
// separate, because a message can be shown without an answer.
struct Exchange {
    const char* name;
    std::string datagram;
    std::string reply;  // "" for silence; else what follows our user and host
    bool shown;
};

class RepliesByCommand : public ::testing::TestWithParam<Exchange> {};

TEST_P(RepliesByCommand, EachCommandGetsItsAnswer) {
    Station station;
    // Immediate and delayed answers go into one list, so the table need not say which commands are
    // answered late, and a second answer of either kind fails the count.
    auto sent = Sent(station.Send(GetParam().datagram));
    station.Advance(5000);  // a delayed answer is due by now
    for (const std::string& late : Sent(station.receiver.Due(station.clock))) sent.push_back(late);
    if (GetParam().reply.empty()) {
        EXPECT_TRUE(sent.empty()) << (sent.empty() ? "" : sent[0]);
    } else {
        // An assertion and not an expectation, since the next line reads sent[0].
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Reply(sent[0]), GetParam().reply);
    }
    EXPECT_EQ(station.receiver.Waiting().size(), GetParam().shown ? 1u : 0u);
}

// The low byte of the number is the command and the higher bits are options: 288 is SENDMSG 32
// plus SENDCHECKOPT 256. Adding 1024 (broadcast) gives 1312 and 8192 (automatic reply) gives 8480;
// both still ask for a check but get no acknowledgement. Adding 4194304 (encrypted) gives 4194592,
// which is neither answered nor shown.
INSTANTIATE_TEST_SUITE_P(
    Commands, RepliesByCommand,
    ::testing::Values(
        Exchange{"sendmsg_sendcheck", "1:7:u:h:288:x"s, "33:7\0"s, true},
        Exchange{"sendmsg_no_sendcheck", "1:7:u:h:32:x"s, "", true},
        Exchange{"sendmsg_broadcast", "1:7:u:h:1312:x"s, "", true},
        Exchange{"sendmsg_autoret", "1:7:u:h:8480:x"s, "", true},
        Exchange{"sendmsg_encrypted", "1:7:u:h:4194592:x"s, "", false},
        Exchange{"sealed_is_acknowledged_too", "1:7:u:h:800:x"s, "33:7\0"s, true},
        // The entry is answered with the names, then the UTF-8 section, with
        // CAPUTF8OPT and no other capability: 16777219.
        Exchange{"br_entry", "1:7:u:h:16777217:nick\0\0"s,
                 "16777219:petrov\0\0\nUN:petrov\nHN:KASSA-2\nNN:petrov\nGN:"s, false},
        Exchange{"getinfo", "1:7:u:h:64:"s, "65:Netrecv 1.0\0"s, false},
        Exchange{"getabsenceinfo", "1:7:u:h:80:"s, "81:Not absence mode\0"s, false},
        Exchange{"ansentry", "1:7:u:h:3:nick\0\0"s, "", false},
        Exchange{"br_exit", "1:7:u:h:2:nick\0\0"s, "", false},
        Exchange{"recvmsg", "1:7:u:h:33:5"s, "", false},
        Exchange{"readmsg", "1:7:u:h:48:5"s, "", false},
        Exchange{"nooperation", "1:7:u:h:0:"s, "", false},
        Exchange{"unknown_command", "1:7:u:h:119:"s, "", false},
        Exchange{"malformed", "1:7:u:h:2x88:x"s, "", false}),
    [](const ::testing::TestParamInfo<Exchange>& info) { return std::string(info.param.name); });

// If every PC answered a broadcast entry at once, the newcomer would get all the answers together,
// so the answer is only scheduled and NextWake tells when it falls due.
TEST(Entries, TheAnswerWaitsARandomWhile) {
    Station station;
    EXPECT_TRUE(Sent(station.Send("1:7:u:h:1:n\0\0"s)).empty()) << "not at once";
    ASSERT_TRUE(station.receiver.NextWake());
    // NextWake is a point on the tickMs scale, not a delay, so the present tick is taken off
    // before the comparison with 1024 ms.
    EXPECT_LT(*station.receiver.NextWake() - station.clock.tickMs, 1024u);
    // Our own entry, back through the broadcast, gets no answer; another
    // program with our names but numbers of its own does.
    Station self;
    self.receiver.Announce({{0xFFFFFFFF, 2425}}, self.clock);
    self.Advance(250);
    const auto entry = Sent(self.receiver.Due(self.clock));
    ASSERT_EQ(entry.size(), 1u);
    // The entry comes back from Sender's address, so the receiver has to know it as its own by
    // what is in it.
    self.Send(entry[0]);
    // An answer to an entry is always delayed, so an empty NextWake is the proof that none was
    // scheduled; an empty list of sends would prove nothing yet.
    EXPECT_FALSE(self.receiver.NextWake());
    self.Send("1:9:petrov:KASSA-2:1:petrov\0\0"s);
    EXPECT_TRUE(self.receiver.NextWake());
}

// The greeting has two steps: a NOOPERATION at once and the entry 250 ms later. The second comes
// only from Due, so a caller that never calls Due after Announce never sends it.
TEST(Announce, NoOperationThenTheEntry) {
    Station station;
    const auto now = Sent(station.receiver.Announce({{0xFFFFFFFF, 2425}}, station.clock));
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(Reply(now[0]).substr(0, 9), "16777216:");  // NOOPERATION | CAPUTF8OPT
    // One millisecond short of the delay and then exactly at it, which pins the limit from both
    // sides.
    station.Advance(249);
    EXPECT_TRUE(Sent(station.receiver.Due(station.clock)).empty());
    station.Advance(1);
    const auto entry = Sent(station.receiver.Due(station.clock));
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(Reply(entry[0]).substr(0, 9), "16777217:");  // BR_ENTRY | CAPUTF8OPT, never UTF8OPT
    // The farewell has no second step: one datagram for the one address given, at once. 16777218
    // is BR_EXIT 2 plus CAPUTF8OPT 16777216.
    const auto exits = Sent(station.receiver.Farewell({{0xFFFFFFFF, 2425}}, station.clock));
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(Reply(exits[0]).substr(0, 9), "16777218:");
}

// A Cyrillic nickname: the entry is UTF-8 from end to end (iptux reads
// nothing else), and still carries no UTF8OPT.
TEST(Announce, ACyrillicNicknameLeavesTheEntryValidUtf8) {
    // The receiver is built by hand because the nickname is part of its Identity. With 1251 as the
    // old code page, a nickname encoded through it would take one byte a letter, and the
    // comparison below would catch that.
    testing_support::IconvCodePage cp1251{"CP1251"};
    Settings settings;
    Receiver receiver{Identity{u"petrov", u"KASSA-2", u"Бухгалтерия", u""}, settings, cp1251, 7, 1};
    Clock clock{1000, 1767225600, 1767236400000};
    receiver.Announce({{0xFFFFFFFF, 2425}}, clock);
    clock.tickMs += 250;
    const auto entry = Sent(receiver.Due(clock));
    ASSERT_EQ(entry.size(), 1u);
    // The nickname stands twice, in the old place before the zero bytes and after NN:, and both
    // must be UTF-8. With no group, the first zero-ended field after it and GN: stay empty.
    EXPECT_EQ(Reply(entry[0]), "16777217:\xD0\x91\xD1\x83\xD1\x85\xD0\xB3\xD0\xB0\xD0\xBB\xD1\x82\xD0\xB5\xD1\x80\xD0\xB8"
                               "\xD1\x8F\0\0\nUN:petrov\nHN:KASSA-2\nNN:\xD0\x91\xD1\x83\xD1\x85\xD0\xB3\xD0\xB0\xD0\xBB\xD1\x82"
                               "\xD0\xB5\xD1\x80\xD0\xB8\xD1\x8F\nGN:"s);
}

TEST(Acknowledgement, ComesOnlyAfterTheJournalLine) {
    Station station;
    const auto actions = station.Send("1:7:u:h:288:x"s);
    // At least two, because other actions, such as storing the duplicate key, may stand between
    // the journal line and the send. For the same reason the checks look at the two ends and not
    // at fixed places.
    ASSERT_GE(actions.size(), 2u);
    EXPECT_EQ(actions.front().kind, Action::Kind::Journal);
    EXPECT_EQ(actions.back().kind, Action::Kind::Send);
    // The order alone is not enough: the flag tells whoever carries out the actions that this send
    // depends on the journal line.
    EXPECT_TRUE(actions.back().needsJournal);
}

TEST(Flood, TenAMinuteOneByOneTheRestInOneEntry) {
    Station station;
    // The clock stands still, so all 25 fall in one minute: the first 10 get entries of their own
    // and the other 15 share one. Joining them saves the reader windows, but costs no message its
    // acknowledgement or its journal line.
    for (int i = 0; i < 25; ++i) {
        const auto actions = station.Send("1:" + std::to_string(100 + i) + ":u:h:288:m" + std::to_string(i));
        EXPECT_EQ(Sent(actions).size(), 1u) << "every one acknowledged";
        EXPECT_EQ(Journalled(actions), 1u) << "every one journalled";
    }
    station.Send("1:1:x:y:288:other sender"s, Other);
    // 10 single entries, the summary at index 10, and the message from Other at 11: the limit is
    // counted for each sender, so one sender's flood does not swallow another's message.
    ASSERT_EQ(station.receiver.Waiting().size(), 12u);
    const Unread& summary = station.receiver.Waiting()[10];
    EXPECT_TRUE(summary.summary);
    EXPECT_EQ(summary.ids.size(), 15u);
    EXPECT_EQ(station.receiver.Waiting()[11].text, u"other sender");
    // A minute later, one by one again.
    station.Advance(60000);
    station.Send("1:200:u:h:288:next minute"s);
    EXPECT_EQ(station.receiver.Waiting().back().text, u"next minute");
}

TEST(Flood, ThreeHundredUnreadAreKeptButNotAcknowledged) {
    // Known senders all (AllowedSenders), so that only the total bounds them.
    Settings settings;
    // The mask leaves the lowest bit of the first octet free, so both 10.x.x.x and 11.x.x.x are
    // allowed: 0x0B & 0xFE is 0x0A.
    settings.allowedSenders = {{0x0A000000, 0xFE000000}};
    Station station(settings);
    for (std::uint32_t i = 0; i < MaxUnread; ++i) {
        // A new address for each message keeps every sender under its own limit of ten a minute;
        // from one address they would join in a summary and never fill the list.
        station.Send("1:" + std::to_string(i + 1) + ":u:h:288:m", 0x0B000000 + i);
    }
    ASSERT_EQ(station.receiver.Waiting().size(), MaxUnread);
    const auto actions = station.Send("1:9:u:h:288:one too many"s);
    // An acknowledgement would tell the sender that the message reached the reader. Without one
    // the sender still has it and can send it again, while the journal keeps a trace of the
    // attempt.
    EXPECT_TRUE(Sent(actions).empty());
    EXPECT_EQ(Journalled(actions), 1u);
    EXPECT_NE(actions[0].bytes.find("300 непрочитанных"), std::string::npos);
    // Once one is read the sender's resend goes in.
    station.receiver.Read(0, station.clock);
    // The same datagram as the refused one: the refusal must not keep it from being acknowledged
    // once there is room.
    EXPECT_EQ(Sent(station.Send("1:9:u:h:288:one too many"s)).size(), 1u);
}

// Reads the lines back from their written form, so a test that passes them to Restore also checks
// that the journal text holds all that a restart needs.
std::vector<JournalRecord> JournalOf(const std::vector<Action>& actions) {
    std::vector<JournalRecord> records;
    for (const Action& action : actions) {
        if (action.kind == Action::Kind::Journal) records.push_back(*ParseJournalLine(action.bytes));
    }
    return records;
}

// A flood over two minutes, the second under another name: the summary
// counts its messages, knows their span and names, is journalled as shown
// and as read in one line each, and once read it stays read after a restart.
TEST(Flood, ASummaryIsJournalledAsOneEntryAndCountedAsItsMessages) {
    Station station;
    std::vector<JournalRecord> journal;
    const auto keep = [&](const std::vector<Action>& actions) {
        for (JournalRecord& record : JournalOf(actions)) journal.push_back(std::move(record));
    };
    const std::u16string firstCame = LocalTimeText(station.clock.localMs);
    // Ids 1 to 10 become single entries; 11 and 12 open the summary.
    for (int i = 0; i < 12; ++i) keep(station.Send("1:" + std::to_string(100 + i) + ":u:h:288:m"));
    station.Advance(61000);
    // A new minute allows ten more single entries, ids 13 to 22. The last three, 23 to 25, join
    // the summary that is still unread instead of opening another.
    for (int i = 0; i < 13; ++i) keep(station.Send("1:" + std::to_string(200 + i) + ":robot:h:288:m"));
    const std::u16string lastCame = LocalTimeText(station.clock.localMs);
    // 10 single entries, the summary and 10 more. The summary keeps the place where it was opened,
    // index 10, although its newest message is the last of all.
    ASSERT_EQ(station.receiver.Waiting().size(), 21u);
    const std::size_t at = 10;
    const Unread& summary = station.receiver.Waiting()[at];
    ASSERT_TRUE(summary.summary);
    EXPECT_EQ(summary.ids.size(), 5u);
    EXPECT_EQ(summary.came, firstCame);
    EXPECT_EQ(summary.lastCame, lastCame);
    EXPECT_TRUE(summary.namesVary);
    // 20 single messages and the 5 in the summary.
    EXPECT_EQ(station.receiver.UnreadMessages(), 25u) << "the tray counts messages, not entries";

    const std::vector<Action> shown = station.receiver.Shown(at, station.clock);
    ASSERT_EQ(Journalled(shown), 1u);
    // A window may be drawn many times, but the journal takes the showing of an entry once.
    EXPECT_TRUE(station.receiver.Shown(at, station.clock).empty()) << "once";
    const std::vector<Action> read = station.receiver.Read(at, station.clock);
    ASSERT_EQ(Journalled(read), 1u);
    const JournalRecord line = JournalOf(read)[0];
    EXPECT_EQ(line.event, JournalEvent::Read);
    EXPECT_EQ(line.id, 11u);
    EXPECT_EQ(*line.Field(field::SummaryMessages), u"5");
    // First id 11 and last id 25 span fifteen numbers, of which 13 to 22 are single entries and
    // not part of the summary. The line therefore carries the count as well.
    EXPECT_EQ(*line.Field(field::SummaryLast), u"25");
    EXPECT_EQ(station.receiver.UnreadMessages(), 20u);
    // Added in the order in which they happened, after the arrivals, as they would stand in the
    // journal file.
    keep(shown);
    keep(read);

    Station second;
    second.receiver.Restore(journal);
    // Reading the summary must not take with it the ten single messages whose ids lie between its
    // first and its last.
    EXPECT_EQ(second.receiver.Waiting().size(), 20u);
    for (const Unread& entry : second.receiver.Waiting()) EXPECT_FALSE(entry.summary) << "the read summary stays read";
}

TEST(Flood, AnUnreadSummaryComesBackWhole) {
    Station first;
    std::vector<JournalRecord> journal;
    for (int i = 0; i < 12; ++i) {
        for (JournalRecord& record : JournalOf(first.Send("1:" + std::to_string(i + 1) + ":u:h:288:m"))) {
            journal.push_back(std::move(record));
        }
        // Half a minute passes after the eleventh message, so the summary's two messages have
        // different times, yet the twelfth is still over the limit of the same minute.
        if (i == 10) first.Advance(30000);
    }
    Station second;
    second.receiver.Restore(journal);
    // Ten single entries and the summary; had the journal not told that 11 and 12 were shown
    // together, there would be twelve.
    ASSERT_EQ(second.receiver.Waiting().size(), 11u);
    const Unread& back = second.receiver.Waiting().back();
    EXPECT_TRUE(back.summary);
    EXPECT_EQ(back.ids, (std::vector<std::uint64_t>{11, 12}));
    EXPECT_EQ(back.lastCame, LocalTimeText(first.clock.localMs));
    EXPECT_FALSE(back.namesVary);
}

// IP Messenger for Windows lists a message's files after its text's NUL,
// each ending in '\a'. We take none: the sender is told to stop offering
// them, once the message is journalled, and the window is told of them.
TEST(Files, AttachedFilesAreReleasedAndCounted) {
    struct Case {
        const char* name;
        std::string datagram;
        std::size_t files;  // none: no FILEATTACHOPT
    };
    // 2097440 is 288 plus FILEATTACHOPT 2097152. The first literal is split after \0 because the
    // digit that follows would be read as part of the octal escape. With the option set but the
    // list gone, one file is still counted, so the reader learns that something was attached.
    const Case cases[] = {
        {"two", "1:300:u:h:2097440:see attached\0" "0:report.xlsx:1a2b:5f000000:1:\a1:photo.jpg:400:5f000000:1:\a\0"s, 2},
        {"list_lost", "1:301:u:h:2097440:see attached\0"s, 1},
        {"none", "1:302:u:h:288:plain\0"s, 0},
    };
    for (const Case& c : cases) {
        Station station;
        const std::vector<Action> actions = station.Send(c.datagram);
        const std::vector<std::string> sent = Sent(actions);
        // The acknowledgement, and with files the release after it; both carry the message's own
        // number.
        ASSERT_EQ(sent.size(), c.files ? 2u : 1u) << c.name;
        const std::string token = PacketNumber(c.datagram);
        EXPECT_EQ(Reply(sent[0]), "33:" + token + "\0"s) << c.name;
        if (c.files) {
            EXPECT_EQ(Reply(sent[1]), "97:" + token + "\0"s) << c.name << ": RELEASEFILES";
        }
        EXPECT_EQ(actions.front().kind, Action::Kind::Journal) << c.name;
        ASSERT_EQ(station.receiver.Waiting().size(), 1u);
        EXPECT_EQ(station.receiver.Waiting()[0].files, c.files) << c.name;
        // And after a restart too.
        Station second;
        // The journal is all the second receiver gets, so the number of files has to be written
        // there.
        second.receiver.Restore(JournalOf(actions));
        ASSERT_EQ(second.receiver.Waiting().size(), 1u);
        EXPECT_EQ(second.receiver.Waiting()[0].files, c.files) << c.name;
    }
}

struct ReceiptCase {
    const char* name;
    std::uint32_t command;  // of the sealed message
    enum class Answer { None, ReceiptsNumber, MessagesNumber, FromElsewhere } answer;
    // Counts the copy that Read itself returns as well as those that Due sends later.
    std::size_t copies;     // READMSG datagrams in all
    // The empty string means that the journal may not mention the receipt at all.
    const char* journalled;  // the receipt's last journal event
};

class ReadReceipts : public ::testing::TestWithParam<ReceiptCase> {};

// IP Messenger for Windows answers a READMSG with the READMSG's own number
// (TMainWin::MsgInfoSub), and asks for no answer without READCHECKOPT.
TEST_P(ReadReceipts, EveryCopyCarriesOneNumberWhichTheAnswerEnds) {
    const ReceiptCase& c = GetParam();
    Station station;
    station.Send("1:41:u:h:" + std::to_string(c.command) + ":sealed\0"s);
    std::vector<std::string> copies = Sent(station.receiver.Read(0, station.clock));
    ASSERT_EQ(copies.size(), 1u);
    // The READCHECKOPT bit is handed on from the message: 1049376 has it and gives 48 + 1048576 =
    // 1048624, while 800 does not and gives plain 48.
    EXPECT_EQ(Reply(copies[0]), std::to_string(ipmsg::ReadMsg | (c.command & ipmsg::ReadCheckOpt)) + ":41\0"s)
        << "the message's number";
    const std::string number = PacketNumber(copies[0]);
    // Command 50 answers a READMSG. Only the number in its body differs between the cases: the
    // receipt's own, or 41, the message's.
    const std::string answer = "1:42:u:h:50:" + (c.answer == ReceiptCase::Answer::MessagesNumber ? "41"s : number);
    std::string journal;
    // Each round moves one interval on. Round 0 brings the second copy and the answer arrives at
    // the start of round 1, so a right answer leaves two copies. The limit of 20 ends the test if
    // the receiver never stops asking to be woken.
    for (int step = 0; step < 20 && station.receiver.NextWake(); ++step) {
        // The number is right here and only the address is wrong, so this case fails if answers
        // are matched by number alone.
        if (step == 1 && c.answer == ReceiptCase::Answer::FromElsewhere) station.Send(answer, Other);
        if (step == 1 && c.answer != ReceiptCase::Answer::None && c.answer != ReceiptCase::Answer::FromElsewhere) {
            for (const Action& action : station.Send(answer)) journal += action.bytes;
        }
        station.Advance(ReceiptIntervalMs);
        for (const Action& action : station.receiver.Due(station.clock)) {
            if (action.kind == Action::Kind::Send) copies.push_back(action.bytes);
            else journal += action.bytes;
        }
    }
    EXPECT_FALSE(station.receiver.NextWake());
    EXPECT_EQ(copies.size(), c.copies);
    // The copies must be the same to the byte: with a fresh number in each, an answer to an
    // earlier copy would not be recognised.
    for (const std::string& copy : copies) EXPECT_EQ(copy, copies[0]) << "one receipt, one number";
    if (*c.journalled) {
        EXPECT_NE(journal.find(c.journalled), std::string::npos) << journal;
    } else {
        EXPECT_EQ(journal.find("уведомление о прочтении"), std::string::npos) << journal;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sealed, ReadReceipts,
    ::testing::Values(
        // SENDMSG | SENDCHECKOPT | SECRETOPT | READCHECKOPT
        ReceiptCase{"AnsweredWithTheReceiptsNumber", 1049376, ReceiptCase::Answer::ReceiptsNumber, 2,
                    "уведомление о прочтении подтверждено"},
        ReceiptCase{"TheMessagesNumberIsNoAnswer", 1049376, ReceiptCase::Answer::MessagesNumber, ReceiptCopies,
                    "на уведомление о прочтении нет ответа"},
        ReceiptCase{"AnotherAddressIsNoAnswer", 1049376, ReceiptCase::Answer::FromElsewhere, ReceiptCopies,
                    "на уведомление о прочтении нет ответа"},
        ReceiptCase{"Unanswered", 1049376, ReceiptCase::Answer::None, ReceiptCopies,
                    "на уведомление о прочтении нет ответа"},
        // SENDMSG | SENDCHECKOPT | SECRETOPT: one copy, and nothing awaited
        ReceiptCase{"NoReadCheckOneCopy", 800, ReceiptCase::Answer::None, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Restore, UnreadMessagesComeBackFromTheJournal) {
    Station first;
    std::vector<JournalRecord> records;
    const auto keep = [&](const std::vector<Action>& actions) {
        for (const Action& action : actions) {
            if (action.kind == Action::Kind::Journal) records.push_back(*ParseJournalLine(action.bytes));
        }
    };
    keep(first.Send("1:1:u:h:288:read one"s));
    // A line break and a tab inside the text, while the journal keeps one record to a line: they
    // have to be escaped there and come back as they were.
    keep(first.Send("1:2:u:h:8389408:\xD0\xB5\xD1\x89\xD1\x91 \xD0\xBD\xD0\xB5\xD1\x82\n\tok"s));  // sealed, UTF-8
    keep(first.receiver.Shown(0, first.clock));
    keep(first.receiver.Read(0, first.clock));
    Station second;
    second.receiver.Restore(records);
    ASSERT_EQ(second.receiver.Waiting().size(), 1u);
    const Unread& back = second.receiver.Waiting()[0];
    EXPECT_EQ(back.text, u"ещё нет\n\tok");
    EXPECT_TRUE(back.sealed);
    EXPECT_EQ(back.packet, "2");
    EXPECT_EQ(back.from.address, Sender);
    EXPECT_EQ(back.from.port, 2425);
    EXPECT_EQ(back.came, LocalTimeText(first.clock.localMs));
    // Two messages were journalled, one of them already read; both ids count, or a new message
    // would share an id with an old record.
    EXPECT_EQ(second.receiver.NextId(), 3u) << "ids go on from the journal";
}

TEST(Settings, SendersOutsideTheAllowedSubnetsAreJournalledNotShown) {
    testing_support::IconvCodePage cp1251("CP1251");
    Settings settings;
    settings.allowedSenders = {{0x0A000000, 0xFF000000}};
    Receiver receiver(Identity{u"u", u"h", u"", u""}, settings, cp1251, 1, 1);
    const Clock clock{0, 1767225600, 0};
    const auto outside = receiver.Take("1:7:u:h:288:x", false, {0xC0A80001, 2425}, clock);
    EXPECT_TRUE(Sent(outside).empty());
    EXPECT_EQ(Journalled(outside), 1u);
    EXPECT_EQ(Sent(receiver.Take("1:7:u:h:288:x", false, {0x0A010203, 2425}, clock)).size(), 1u);
    EXPECT_EQ(receiver.Waiting().size(), 1u);
}

TEST(Display, NamesAndTextAsTheyReachTheScreen) {
    Station station;
    // The nickname from its user's entry, in 1251.
    station.Send("1:7:u\xE2\x80\xAE" "x:h:1:\xCD\xE8\xED\xE0\0\0"s, Other);
    station.Send("1:8:u\xE2\x80\xAE" "x:h:8388896:a\r\nb\x1B[2J\xE2\x80\xAE" "c\0"s, Other);
    // Another user sending from that address is not given it.
    station.Send("1:9:robot:h:8388896:d\0"s, Other);
    ASSERT_EQ(station.receiver.Waiting().size(), 2u);
    const Unread& entry = station.receiver.Waiting()[0];
    // The nickname is learnt from the entry and not from the message, and its 1251 bytes are
    // decoded on the way.
    EXPECT_EQ(entry.nickname, u"Нина");
    EXPECT_EQ(entry.user, u"ux");
    // The carriage return, the escape byte and the right-to-left override (U+202E) go; the line
    // feed stays, and so does the harmless rest of the terminal sequence, "[2J". In the datagram
    // the literal is split before "c", which would otherwise count as a digit of the hex escape.
    EXPECT_EQ(entry.text, u"a\nb[2Jc");
    // With no entry seen from this user, the user name stands in for the nickname.
    EXPECT_EQ(station.receiver.Waiting()[1].nickname, u"robot");
}

}  // namespace

namespace {

// A send with its destination, which matters here because an answer and a relayed datagram go to
// different places.
struct SentTo {
    std::string bytes;
    ipmsg::Endpoint to;
};

std::vector<SentTo> SendsOf(const std::vector<Action>& actions) {
    std::vector<SentTo> sent;
    for (const Action& action : actions) {
        if (action.kind == Action::Kind::Send) sent.push_back({action.bytes, action.to});
    }
    return sent;
}

}  // namespace

// Netsend on this PC asks for the acknowledgements that come to our port;
// each is passed on to it with where it came from, until its grant lapses.
TEST(Relay, AcknowledgementsGoToTheLocalPostsThatAsked) {
    Station station;
    constexpr std::uint32_t Loopback = 0x7F000001;
    // The grant belongs to address and port together, as the post is reached at the port it asked
    // from.
    const ipmsg::Endpoint post{Loopback, 50123};
    EXPECT_TRUE(SendsOf(station.Send(std::string(ipmsg::RelayRequest), Sender, 50123)).empty())
        << "no host but this one is granted it";
    const auto granted = SendsOf(station.Send(std::string(ipmsg::RelayRequest), Loopback, 50123));
    ASSERT_EQ(granted.size(), 1u);
    EXPECT_EQ(granted[0].bytes, ipmsg::RelayGranted);
    EXPECT_EQ(granted[0].to, post);

    const std::string ack = "1:99:u:h:33:417\0"s;
    const auto passed = SendsOf(station.Send(ack, Other, 2425));
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].to, post);
    // The post receives this from us, so the real sender can only be known from the wrapping,
    // which gives back its address and port and the datagram unchanged.
    const auto relayed = ipmsg::UnwrapRelayed(passed[0].bytes);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->from, (ipmsg::Endpoint{Other, 2425}));
    EXPECT_EQ(relayed->datagram, ack);
    EXPECT_TRUE(station.receiver.Waiting().empty());
    EXPECT_FALSE(ipmsg::UnwrapRelayed(ack)) << "a datagram that is not wrapped";

    // Renewed, the grant lasts; not renewed, it lapses.
    station.Advance(100 * 1000);
    // Asked again at 100 s. The acknowledgement at 200 s still gets through, 100 s after the
    // renewal, which shows that the time counts from the latest request.
    station.Send(std::string(ipmsg::RelayRequest), Loopback, 50123);
    station.Advance(100 * 1000);
    EXPECT_EQ(SendsOf(station.Send(ack, Other, 2425)).size(), 1u);
    // Now 221 s have passed since the last request. The acknowledgement relayed in between did not
    // prolong the grant.
    station.Advance(121 * 1000);
    EXPECT_TRUE(SendsOf(station.Send(ack, Other, 2425)).empty());
}
