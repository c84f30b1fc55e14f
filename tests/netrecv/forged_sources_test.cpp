// What a host of the LAN can do to the receiver with datagrams whose source
// addresses it makes up: every table those datagrams feed stays within its
// caps, and the senders it does not forge are still heard.
#include <gtest/gtest.h>

#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "netrecv/core/display_text.h"
#include "netrecv/core/receiver.h"
#include "tests/netrecv/station.h"
#include "tests/support/iconv_code_page.h"
#include "unicode/utf8.h"

using namespace netrecv;
using namespace std::string_literals;

namespace {

constexpr std::uint32_t Forged = 0x0B000000;   // 11.0.0.0 and on
constexpr std::uint32_t Genuine = 0x0A000005;  // 10.0.0.5

struct Station : testing_station::Station {
    using testing_station::Station::Station;

    // What goes out now and in the next 4.1 s, all timed answers included.
    std::size_t SentWithin(const std::vector<Action>& now) {
        Clock later = clock;
        later.tickMs += 4096;
        std::size_t sent = 0;
        for (const Action& action : now) sent += action.kind == Action::Kind::Send;
        for (const Action& action : receiver.Due(later)) sent += action.kind == Action::Kind::Send;
        return sent;
    }
    // Our entry goes out and `address` answers it in time: a known peer.
    void MeetPeer(std::uint32_t address) {
        receiver.Announce({{0xFFFFFFFF, 2425}}, clock);
        Advance(250);
        receiver.Due(clock);
        Advance(600);
        Send("1:3:ivanova:BUH:3:Ivanova\0\0"s, address);
    }
};

bool Acknowledged(const std::vector<Action>& actions) {
    for (const Action& action : actions) {
        if (action.kind == Action::Kind::Send && action.bytes.find(":33:") != std::string::npos) return true;
    }
    return false;
}

std::string Message(std::uint32_t number, const std::string& text) {
    return "1:" + std::to_string(number) + ":u:h:288:" + text;
}

}  // namespace

struct EntryFlood {
    const char* name;
    std::size_t shortestUser, longestUser;  // bytes of the user name; the nickname fills the datagram
    bool countBinds;                        // else the bytes of names do
};

class PeerCaps : public ::testing::TestWithParam<EntryFlood> {};

// Entries from thousands of addresses, of names up to the largest a
// datagram can carry: the table of peers keeps its count and bytes, each
// name cut to what is shown, the queue of answers stays bounded, and a peer
// that answered our own entry outlasts the flood.
TEST_P(PeerCaps, EntriesFromManyAddressesStayWithinThem) {
    const EntryFlood& flood = GetParam();
    Station station;
    station.MeetPeer(Genuine);
    std::mt19937 random(5);
    for (std::uint32_t i = 0; i < 6000; ++i) {
        const std::size_t user =
            std::uniform_int_distribution<std::size_t>(flood.shortestUser, flood.longestUser)(random);
        const std::size_t nickname = flood.countBinds ? 1 : ipmsg::MaxAcceptedBytes - user - 64;
        const std::string entry = "1:" + std::to_string(i + 10) + ":" + std::string(user, 'u') + ":h:1:" +
                                  std::string(nickname, 'n') + "\0\0"s;
        ASSERT_LE(entry.size(), ipmsg::MaxAcceptedBytes);
        station.Send(entry, Forged + i);
        const PeerTable& peers = station.receiver.Peers();
        ASSERT_LE(peers.Size(), MaxPeers);
        ASSERT_LE(peers.NameBytes(), MaxPeerNameBytes);
        ASSERT_LE(station.receiver.PendingTimers(), MaxPendingEntryAnswers);
        if (i % 500 == 0) station.Advance(1000);
    }
    const PeerTable& peers = station.receiver.Peers();
    if (flood.countBinds) {
        EXPECT_EQ(peers.Size(), MaxPeers);
    } else {
        EXPECT_GT(peers.NameBytes(), MaxPeerNameBytes - 2 * 2 * MaxShownNameBytes);
    }
    const Peer* forged = peers.Find(Forged + 5999);
    ASSERT_TRUE(forged);
    EXPECT_LE(unicode::Utf8FromUtf16(forged->nickname).size(), MaxShownNameBytes);
    EXPECT_LE(unicode::Utf8FromUtf16(forged->user).size(), MaxShownNameBytes);
    EXPECT_FALSE(peers.Find(Forged)) << "the oldest went first";
    EXPECT_TRUE(peers.Answered(Genuine)) << "the peer that answered us is still known";
    station.Send("1:77:ivanova:BUH:288:test"s, Genuine);
    ASSERT_FALSE(station.receiver.Waiting().empty());
    EXPECT_EQ(station.receiver.Waiting().back().nickname, u"Ivanova");
}

INSTANTIATE_TEST_SUITE_P(
    Floods, PeerCaps,
    ::testing::Values(EntryFlood{"longest_names", 1, 16000, false}, EntryFlood{"short_names", 1, 8, true}),
    [](const ::testing::TestParamInfo<EntryFlood>& info) { return std::string(info.param.name); });

struct Crowd {
    const char* name;
    bool allowedSendersSet;        // else the genuine sender is a peer that answered our entry
    std::uint32_t forgedAddresses;
    std::uint32_t messagesEach;
    std::uint64_t roundMs;         // between one message of each and the next
    std::size_t forgedKept;        // their entries waiting at the end
};

class UnreadRoom : public ::testing::TestWithParam<Crowd> {};

// Forged senders fill what is theirs to fill; a known sender's message is
// still shown and acknowledged.
TEST_P(UnreadRoom, ForgedSendersCannotLockOutAKnownOne) {
    const Crowd& crowd = GetParam();
    Settings settings;
    if (crowd.allowedSendersSet) settings.allowedSenders = {{0x0A000000, 0xFF000000}};
    Station station(settings);
    if (!crowd.allowedSendersSet) station.MeetPeer(Genuine);
    std::uint32_t number = 100;
    for (std::uint32_t round = 0; round < crowd.messagesEach; ++round) {
        for (std::uint32_t i = 0; i < crowd.forgedAddresses; ++i) station.Send(Message(++number, "forged"), Forged + i);
        station.Advance(crowd.roundMs);
    }
    const std::size_t forgedKept = station.receiver.Waiting().size();
    EXPECT_EQ(forgedKept, crowd.forgedKept);
    EXPECT_LE(forgedKept, MaxUnreadUnknown);

    const auto actions = station.Send(Message(++number, "genuine"), Genuine);
    EXPECT_TRUE(Acknowledged(actions));
    ASSERT_FALSE(station.receiver.Waiting().empty());
    EXPECT_EQ(station.receiver.Waiting().back().text, u"genuine");
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, UnreadRoom,
    ::testing::Values(
        // Thirty addresses, ten each: the unknown senders' share fills, the rest is refused.
        Crowd{"thirty_forged_then_a_peer", false, 30, 10, 10, MaxUnreadUnknown},
        // One address, ten a minute for six minutes: no more than its own share.
        Crowd{"one_address_for_minutes_then_a_peer", false, 1, 60, 6000, MaxUnreadPerSource},
        // Twenty addresses past their ten a minute: each one's summary
        // holds the rest, and only the share of all unknown senders bounds them.
        Crowd{"twenty_flooding_then_a_peer", false, 20, 100, 10, 20 * ShownPerMinute + 20},
        // Senders outside AllowedSenders are journalled, never queued.
        Crowd{"thirty_forged_outside_the_allowed", true, 30, 10, 10, 0}),
    [](const ::testing::TestParamInfo<Crowd>& info) { return std::string(info.param.name); });

// A refused message is journalled with the reason and not acknowledged; the
// sender sends it again later.
TEST(UnreadRoom, TheRefusalNamesItsBound) {
    Station station;
    for (std::uint32_t i = 0; i < MaxUnreadPerSource; ++i) {
        station.Send(Message(i + 1, "m"), Forged);
        station.Advance(6000);  // ten a minute: each one an entry of its own
    }
    const auto actions = station.Send(Message(999, "one more"), Forged);
    EXPECT_FALSE(Acknowledged(actions));
    ASSERT_FALSE(actions.empty());
    EXPECT_NE(actions[0].bytes.find("непрочитанных с этого адреса"), std::string::npos) << actions[0].bytes;
    // An ANSENTRY long after our entry is no answer to it.
    Station late;
    late.receiver.Announce({{0xFFFFFFFF, 2425}}, late.clock);
    late.Advance(250);
    late.receiver.Due(late.clock);
    late.Advance(AnswerWindowMs + 1);
    late.Send("1:3:ivanova:BUH:3:Ivanova\0\0"s, Genuine);
    EXPECT_FALSE(late.receiver.Peers().Answered(Genuine));
    EXPECT_TRUE(late.receiver.Peers().Find(Genuine));
}

struct Asked {
    const char* name;
    std::string datagram;
    Request request;
};

class ReplyCaps : public ::testing::TestWithParam<Asked> {};

// Each kind of request is answered at most its cap a minute from one
// source, and its total cap a minute from all; a minute later, again.
TEST_P(ReplyCaps, PerSourceAndInTotal) {
    const Asked& asked = GetParam();
    const ReplyCap cap = CapOf(asked.request);
    Station station;
    std::size_t fromOne = 0;
    for (std::uint32_t i = 0; i < cap.perSource + 3; ++i) {
        fromOne += station.SentWithin(station.Send(asked.datagram, Forged));
    }
    EXPECT_EQ(fromOne, cap.perSource);
    std::size_t fromMany = 0;
    for (std::uint32_t i = 1; i <= cap.total + 100; ++i) {
        fromMany += station.SentWithin(station.Send(asked.datagram, Forged + i));
    }
    EXPECT_EQ(fromOne + fromMany, cap.total);
    station.Advance(60000);
    EXPECT_EQ(station.SentWithin(station.Send(asked.datagram, Forged)), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ReplyCaps,
    ::testing::Values(Asked{"br_entry", "1:7:u:h:1:nick\0\0"s, Request::Entry},
                      Asked{"getinfo", "1:7:u:h:64:"s, Request::Info},
                      Asked{"getabsenceinfo", "1:7:u:h:80:"s, Request::AbsenceInfo}),
    [](const ::testing::TestParamInfo<Asked>& info) { return std::string(info.param.name); });

// One source's flood of new messages, a key each, past the table's 4,096:
// a message another source sent a minute before is still known when its
// late copy comes, and is acknowledged but not shown again. Keys past the
// resend window go before any young one.
TEST(ForgedSources, OneSourcesFloodOfKeysLeavesAnothersYoungKey) {
    Station station;
    station.Send(Message(41, "before the flood"), Genuine);
    ASSERT_EQ(station.receiver.Waiting().size(), 1u);
    DuplicateKeys keys;
    keys.Add(1, Genuine, station.clock.unixSeconds);
    keys.Add(2, Genuine, station.clock.unixSeconds + 60);
    station.Advance(60000);
    for (std::uint32_t i = 0; i < 2 * MaxDuplicateKeys; ++i) {
        station.Send(Message(1000 + i, "flood " + std::to_string(i)), Forged);
        // Read as it comes, so that every one of them is taken and keyed.
        if (station.receiver.Waiting().size() > 1) station.receiver.Read(station.receiver.Waiting().size() - 1, station.clock);
        keys.Add(1000 + i, Forged, station.clock.unixSeconds);
        ASSERT_LE(keys.Size(), MaxDuplicateKeys);
        if (i % 1000 == 0) station.Advance(1000);
    }
    EXPECT_TRUE(keys.Contains(1, station.clock.unixSeconds));
    EXPECT_TRUE(keys.Contains(2, station.clock.unixSeconds));
    const std::size_t waiting = station.receiver.Waiting().size();
    ASSERT_EQ(waiting, 1u);
    const auto copy = station.Send(Message(41, "before the flood"), Genuine);
    EXPECT_TRUE(Acknowledged(copy));
    EXPECT_EQ(station.receiver.Waiting().size(), waiting) << "the late copy is not shown again";

    // Once the resend window has passed, the oldest key goes first, whoever sent it.
    const std::uint64_t later = station.clock.unixSeconds + ResendWindowSeconds;
    keys.Add(3, Forged + 1, later);
    EXPECT_FALSE(keys.Contains(1, later));
    EXPECT_TRUE(keys.Contains(2, later));
    EXPECT_TRUE(keys.Contains(3, later));
}

namespace {

// The receiver's legacy code page, made to fail on demand: the handling of
// a datagram runs out of memory, or fails otherwise, halfway.
class FailingCodePage final : public ipmsg::CodePage {
public:
    enum class Failure { None, OutOfMemory, Other };
    Failure failure = Failure::None;
    std::string Encode(std::u16string_view text) const override { return cp1251_.Encode(text); }
    std::u16string Decode(std::string_view bytes) const override {
        switch (failure) {
            case Failure::None: break;
            case Failure::OutOfMemory: throw std::bad_alloc();
            case Failure::Other: throw std::runtime_error("decoding failed");
        }
        return cp1251_.Decode(bytes);
    }

private:
    testing_support::IconvCodePage cp1251_{"CP1251"};
};

struct Failed {
    const char* name;
    FailingCodePage::Failure failure;
    const char16_t* why;
};

class FailedHandling : public ::testing::TestWithParam<Failed> {};

}  // namespace

// A datagram whose handling failed leaves a notice in the journal and no
// acknowledgement; the receiver goes on with the next one.
TEST_P(FailedHandling, IsJournalledAndNotAcknowledged) {
    FailingCodePage legacy;
    Settings settings;
    Receiver receiver{Identity{u"petrov", u"KASSA-2", u"", u""}, settings, legacy, 7, 1};
    const Clock clock{1000, 1767225600, 1767236400000};
    legacy.failure = GetParam().failure;
    const auto actions = receiver.Take("1:5:\xCF\xE5\xF2\xF0:h:288:\xCF\xF0\xE8\xE2\xE5\xF2"s, false, {Genuine, 2425}, clock);
    ASSERT_EQ(actions.size(), 1u);
    ASSERT_EQ(actions[0].kind, Action::Kind::Journal);
    const auto notice = ParseJournalLine(actions[0].bytes);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->event, JournalEvent::Notice);
    const std::u16string* what = notice->Field(field::What);
    ASSERT_TRUE(what);
    EXPECT_NE(what->find(u"10.0.0.5:2425"), std::u16string::npos) << unicode::Utf8FromUtf16(*what);
    EXPECT_NE(what->find(GetParam().why), std::u16string::npos) << unicode::Utf8FromUtf16(*what);
    EXPECT_TRUE(receiver.Waiting().empty());

    legacy.failure = FailingCodePage::Failure::None;
    EXPECT_TRUE(Acknowledged(receiver.Take("1:5:\xCF\xE5\xF2\xF0:h:288:\xCF\xF0\xE8\xE2\xE5\xF2"s, false,
                                           {Genuine, 2425}, clock)))
        << "the sender's resend is taken";
    ASSERT_EQ(receiver.Waiting().size(), 1u);
    EXPECT_EQ(receiver.Waiting()[0].text, u"Привет");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedHandling,
    ::testing::Values(Failed{"out_of_memory", FailingCodePage::Failure::OutOfMemory, u"не хватило памяти"},
                      Failed{"other", FailingCodePage::Failure::Other, u"сбой"}),
    [](const ::testing::TestParamInfo<Failed>& info) { return std::string(info.param.name); });
