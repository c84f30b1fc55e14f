// What the receiver keeps, and when: a message's duplicate key only once its
// line is written, its arrival in the store of unread messages until it is
// read, whatever comes after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netrecv/core/receiver.h"
#include "tests/support/iconv_code_page.h"

using namespace netrecv;
using namespace std::string_literals;

namespace {

constexpr std::uint32_t Sender = 0x0A000005;  // 10.0.0.5

struct Station {
    explicit Station(Settings given = {}) : settings(std::move(given)) {}
    testing_support::IconvCodePage cp1251{"CP1251"};
    Settings settings;
    Receiver receiver{Identity{u"petrov", u"KASSA-2", u"", u""}, settings, cp1251, 7, 1};
    Clock clock{1000, 1767225600, 1767236400000};

    std::vector<Action> Take(const std::string& datagram, std::uint32_t address = Sender) {
        return receiver.Take(datagram, false, {address, 2425}, clock);
    }
};

std::vector<const Action*> OfKind(const std::vector<Action>& actions, Action::Kind kind) {
    std::vector<const Action*> found;
    for (const Action& action : actions) {
        if (action.kind == kind) found.push_back(&action);
    }
    return found;
}

// The platform's store of unread messages: the lines the core marks for
// it, and the whole file again when the core rewrites it.
struct Store {
    std::string file;
    void Write(Receiver& receiver, const std::vector<Action>& actions, bool journalWrites = true,
               const Clock& clock = {}) {
        for (const Action& action : actions) {
            if (action.kind != Action::Kind::Journal || !action.unread || !journalWrites) continue;
            file += action.bytes;
            if (action.keeps != 0) receiver.Kept(action.keeps, clock);
        }
        if (auto rewrite = receiver.UnreadRewrite()) file = *rewrite;
    }
    std::vector<JournalRecord> Records() const {
        std::vector<JournalRecord> records;
        std::string_view rest = file;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            if (auto record = ParseJournalLine(rest.substr(0, end))) records.push_back(*record);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        }
        return records;
    }
};

// The journal cannot take the line (a program holds the file without
// sharing): the message is on screen, unacknowledged, and each copy tries
// the line again until one is written; only then is its key kept.
TEST(Keeping, TheKeyWaitsForTheJournalLine) {
    Station station;
    const std::string message = "1:7:u:h:288:x"s;
    const auto first = station.Take(message);
    const auto lines = OfKind(first, Action::Kind::Journal);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0]->keeps, 0u);
    EXPECT_TRUE(lines[0]->unread);
    EXPECT_TRUE(OfKind(first, Action::Kind::DuplicateKey).empty()) << "no key before the line is written";
    ASSERT_EQ(OfKind(first, Action::Kind::Send).size(), 1u);
    EXPECT_TRUE(OfKind(first, Action::Kind::Send)[0]->needsJournal);

    for (int copy = 0; copy < 3; ++copy) {
        const auto again = station.Take(message);
        const auto retried = OfKind(again, Action::Kind::Journal);
        ASSERT_EQ(retried.size(), 1u) << "the copy writes the line again";
        EXPECT_EQ(retried[0]->bytes, lines[0]->bytes);
        EXPECT_EQ(retried[0]->keeps, lines[0]->keeps);
        ASSERT_EQ(OfKind(again, Action::Kind::Send).size(), 1u);
        EXPECT_TRUE(OfKind(again, Action::Kind::Send)[0]->needsJournal);
        EXPECT_EQ(station.receiver.Waiting().size(), 1u) << "and is not shown twice";
    }

    const auto kept = station.receiver.Kept(lines[0]->keeps, station.clock);
    ASSERT_EQ(OfKind(kept, Action::Kind::DuplicateKey).size(), 1u);
    EXPECT_TRUE(station.receiver.Kept(lines[0]->keeps, station.clock).empty()) << "kept once";
    const auto duplicate = station.Take(message);
    EXPECT_TRUE(OfKind(duplicate, Action::Kind::Journal).empty());
    ASSERT_EQ(OfKind(duplicate, Action::Kind::Send).size(), 1u);
    EXPECT_FALSE(OfKind(duplicate, Action::Kind::Send)[0]->needsJournal);
    EXPECT_EQ(station.receiver.Waiting().size(), 1u);
}

// 16 MiB of messages read as they come, after one that is not: the store
// keeps that one, stays small, and brings it back after a restart.
TEST(Keeping, AnUnreadMessageOutlivesAnyLaterTraffic) {
    Station first;
    Store store;
    store.Write(first.receiver, first.Take("1:1:u:h:288:\xD0\xBD\xD0\xB5 \xD0\xBF\xD1\x80\xD0\xBE\xD1\x87\xD0\xB8\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE"s),
                true, first.clock);
    const std::string filler(8000, 'z');
    std::size_t largest = 0;
    for (std::uint32_t i = 0; i < 2100; ++i) {
        first.clock.tickMs += 60000;  // no flood summary: each one alone
        store.Write(first.receiver, first.Take("1:" + std::to_string(100 + i) + ":u:h:288:" + filler, 0x0B000000 + i),
                    true, first.clock);
        store.Write(first.receiver, first.receiver.Read(1, first.clock));
        largest = std::max(largest, store.file.size());
    }
    EXPECT_LT(largest, 2u * 1024 * 1024) << "the store holds the unread, not the traffic";

    Station second;
    second.receiver.Restore(store.Records());
    ASSERT_EQ(second.receiver.Waiting().size(), 1u);
    EXPECT_EQ(second.receiver.Waiting()[0].text, u"не прочитано");
    EXPECT_GT(second.receiver.NextId(), 2101u) << "numbers go on past the last one stored";
    // The store a restart writes says the same.
    const auto rewrite = second.receiver.UnreadRewrite(true);
    ASSERT_TRUE(rewrite);
    Station third;
    third.receiver.Restore(Store{*rewrite}.Records());
    ASSERT_EQ(third.receiver.Waiting().size(), 1u);
    EXPECT_EQ(third.receiver.Waiting()[0].text, u"не прочитано");
}

// The store's arrivals are bounded in bytes too, not only in entries (a
// flood's summary stands for any number of messages): past the bound a
// message is journalled, not acknowledged, until one is read.
TEST(Keeping, TheStoreIsBoundedInBytes) {
    Station station;
    Store store;
    const std::string big(30000, 'b');
    std::uint32_t sent = 0;
    std::vector<Action> last;
    do {
        last = station.Take("1:" + std::to_string(++sent) + ":u:h:288:" + big);
        store.Write(station.receiver, last, true, station.clock);
    } while (!OfKind(last, Action::Kind::Send).empty() && sent < 1000);
    EXPECT_LT(sent, 1000u);
    EXPECT_GE(store.file.size(), MaxStoredBytes - 35000);
    EXPECT_LT(store.file.size(), MaxStoredBytes + 35000);
    ASSERT_EQ(OfKind(last, Action::Kind::Journal).size(), 1u) << "the one refused is journalled";
    EXPECT_NE(OfKind(last, Action::Kind::Journal)[0]->bytes.find("\xD0\xB7\xD0\xB0\xD0\xBF\xD0\xBE\xD0\xBB\xD0\xBD"),
              std::string::npos) << "and says why";  // "заполн"
    store.Write(station.receiver, station.receiver.Read(0, station.clock));
    EXPECT_EQ(OfKind(station.Take("1:" + std::to_string(sent) + ":u:h:288:" + big), Action::Kind::Send).size(), 1u)
        << "once one is read, its resend goes in";
}

// A message read before its line could be written is not brought back,
// though its line is written later.
TEST(Keeping, AMessageReadBeforeItsLineIsNotRestored) {
    Station first;
    Store store;
    const std::string message = "1:7:u:h:288:x"s;
    store.Write(first.receiver, first.Take(message), false);
    store.Write(first.receiver, first.receiver.Read(0, first.clock));
    store.Write(first.receiver, first.Take(message), true, first.clock);
    EXPECT_TRUE(first.receiver.Waiting().empty()) << "the copy is not shown again";
    Station second;
    second.receiver.Restore(store.Records());
    EXPECT_TRUE(second.receiver.Waiting().empty());
}

// Copies from a sender outside AllowedSenders are journalled once each, and
// all such senders together no faster than one allowed sender is shown.
TEST(Refused, JournalledOnceEachAndWithinARate) {
    Settings settings;
    settings.allowedSenders = {{0x0A000000, 0xFF000000}};
    Station station(settings);
    const auto lines = [&](const std::string& datagram, std::uint32_t address) {
        return OfKind(station.Take(datagram, address), Action::Kind::Journal).size();
    };
    EXPECT_EQ(lines("1:7:u:h:288:x"s, 0xC0A80001), 1u);
    EXPECT_EQ(lines("1:7:u:h:288:x"s, 0xC0A80001), 0u) << "a copy";
    std::size_t journalled = 1;
    for (std::uint32_t i = 0; i < 1000; ++i) journalled += lines("1:" + std::to_string(i) + ":u:h:288:y", 0xC0A90000 + i);
    EXPECT_EQ(journalled, ShownPerMinute);
    station.clock.tickMs += 60000;
    EXPECT_EQ(lines("1:7:u:h:288:later"s, 0xC0A80001), 1u);
    EXPECT_TRUE(station.receiver.Waiting().empty());
}

}  // namespace
