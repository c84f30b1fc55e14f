// Many IP Messenger exchanges at once over one socket, on a clock of the
// test's own: copies and their timers, acknowledgements matched by number
// and sender, receivers taking turns, and the numbers themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "ipmsg/session_count.h"
#include "netsend/core/ipmsg_exchanges.h"
#include "netsend/core/read_receipts.h"
#include "tests/support/receiver_modes.h"

using namespace netsend;
using namespace ipmsg;
using namespace std::string_literals;

namespace {

class MemoryStore final : public PacketStore {
public:
    std::uint32_t stored = 0;
    int reservations = 0;
    std::uint32_t Reserve(std::uint32_t count, std::uint64_t unixSeconds) override {
        const Reservation reservation = ReserveNumbers(stored, unixSeconds, count);
        stored = reservation.last;
        ++reservations;
        return reservation.first;
    }
};

constexpr std::uint64_t Now = 1766200000;  // December 2025, in seconds

TEST(IpmsgPacketNumbers, OnlyGrowAcrossCopiesBurstsRestartsAndTheOldWrap) {
    MemoryStore store;
    std::vector<std::uint32_t> numbers;
    {
        PacketSequence first(store, 4);  // a courier
        for (int i = 0; i < 10; ++i) numbers.push_back(first.Next(Now));
    }
    PacketSequence second(store, 4), third(store, 4);  // two copies in the same second
    for (int i = 0; i < 6; ++i) {
        numbers.push_back(second.Next(Now));
        numbers.push_back(third.Next(Now));
    }
    std::vector<std::uint32_t> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "a number was handed out twice";

    // A restarted courier, in the same second and after the clock has gone
    // past the point where seconds mod 2^18 used to wrap: always above.
    const std::uint32_t highest = sorted.back();
    PacketSequence restarted(store, 4);
    EXPECT_GT(restarted.Next(Now), highest);
    const std::uint64_t oldWrap = (Now | 0x3FFFF) + 1;
    EXPECT_GT(restarted.Next(oldWrap - 1), highest);
    const std::uint32_t beforeWrap = restarted.Next(oldWrap - 1);
    EXPECT_GT(restarted.Next(oldWrap), beforeWrap);
    EXPECT_GT(PacketSequence(store, 4).Next(oldWrap + 5), beforeWrap);
}

TEST(IpmsgPacketNumbers, FollowTheClockAndStayInRange) {
    struct Case {
        const char* name;
        std::uint32_t last;
        std::uint64_t seconds;
        std::uint32_t next;
    };
    const std::uint32_t clock = MinPacketNumber + static_cast<std::uint32_t>(Now - ClockEpoch);
    const Case cases[] = {
        {"a new PC: the clock", 0, Now, clock},
        {"after a quiet spell: the clock again", 5, Now, clock},
        {"ahead of the clock after a burst: one more", clock + 500, Now, clock + 501},
        {"a clock before the epoch", 0, 0, MinPacketNumber},
        {"... still grows", 41, 0, 42},
        {"the end of the range: the clock once more", MaxPacketNumber, Now, clock},
        {"a number of the earlier numbering above 2^31: no value", 0x80000000u + 77, Now, clock},
        {"garbage in the store: no value", 0xFFFFFFFFu, Now, clock},
        {"a clock past the range", 0, ClockEpoch + 0x90000000ull, MinPacketNumber},
    };
    for (const Case& c : cases) EXPECT_EQ(NextPacketNumber(c.last, c.seconds), c.next) << c.name;

    for (std::uint32_t stored : {MaxPacketNumber - 2, MaxPacketNumber, 0u, 0xFFFFFFFFu}) {
        const Reservation reservation = ReserveNumbers(stored, Now, 64);
        EXPECT_GE(reservation.first, MinPacketNumber) << stored;
        EXPECT_LE(reservation.last, MaxPacketNumber) << stored;
        EXPECT_EQ(reservation.last - reservation.first, 63u) << stored;
    }
}

TEST(IpmsgEntry, AnnouncesTheSenderByNameAndTakesItOffAgain) {
    Message sender;
    sender.packet = 77;
    sender.user = u"ivanov";
    sender.host = u"BUH-01";
    // 16777217 = BR_ENTRY | CAPUTF8OPT; the nickname, an empty group, then
    // the names again in UTF-8
    const std::string section = "\nUN:ivanov\nHN:BUH-01\nNN:";
    EXPECT_EQ(EncodeEntry(sender, u"Tavrix"), "1:77:ivanov:BUH-01:16777217:Tavrix\0\0"s + section + "Tavrix\nGN:");
    // Never UTF8OPT, which the protocol forbids for a broadcast command; a
    // name beyond ASCII goes as UTF-8 in both places, so that iptux, which
    // reads only a packet that is UTF-8 throughout, knows the sender too.
    EXPECT_EQ(EncodeEntry(sender, u"Бух"), "1:77:ivanov:BUH-01:16777217:\xD0\x91\xD1\x83\xD1\x85\0\0"s + section +
                                              "\xD0\x91\xD1\x83\xD1\x85\nGN:");
    EXPECT_EQ(EncodeEntry(sender, u"a:b"), "1:77:ivanov:BUH-01:16777217:a;b\0\0"s + section + "a;b\nGN:");
    // 16777218 = BR_EXIT | CAPUTF8OPT
    EXPECT_EQ(EncodeExit(sender, u"Tavrix"), "1:77:ivanov:BUH-01:16777218:Tavrix\0\0"s + section + "Tavrix\nGN:");
}

// A network of receivers around Exchanges: each one a test receiver mode
// (tests/support/receiver_modes.h), its answers back in 10 ms unless the
// way back says otherwise.
enum class WayBack { Direct, Twice, FromOtherPort, Late };
struct Peer {
    const char* mode;
    WayBack way = WayBack::Direct;
};
const Peer Acks{"ack"}, Silent{"silent"}, AcksSecondCopy{"ack-retry"}, AcksTwice{"ack", WayBack::Twice},
    AcksFromOtherPort{"ack", WayBack::FromOtherPort}, Decoy{"decoy"}, AnswersLate{"ack", WayBack::Late};

struct Sent {
    std::uint64_t at;
    Endpoint to;
    std::string datagram;
};

class Network {
public:
    MemoryStore store;
    PacketSequence numbers{store};
    Exchanges exchanges{numbers};
    std::uint64_t now = 1000;
    std::map<std::uint32_t, Peer> peers;  // by address; a receiver given none is silent
    std::vector<Sent> sent;
    std::map<std::uint64_t, ExchangeOutcome> outcomes;
    std::map<std::uint64_t, std::uint64_t> endedAt;
    std::vector<std::uint64_t> failSendsOf;
    // Answers a receiver hands to another one's address (by address).
    std::map<std::uint32_t, std::uint32_t> answersFrom;
    std::map<std::uint32_t, int> shown;  // messages each receiver showed, by address
    bool sealed = false;                 // every message asks for a read receipt

    std::uint64_t Send(std::uint32_t address, std::u16string text = u"hi", std::uint32_t timeoutMs = 3000,
                       bool announce = true) {
        ExchangeRequest request;
        request.announce = announce;
        request.sealed = sealed;
        request.peer = {address, 2425};
        request.message.user = u"admin";
        request.message.host = u"PC";
        request.message.text = std::move(text);
        request.nickname = u"admin";
        request.attempts = 4;
        request.timeoutMs = timeoutMs;
        return exchanges.Add(request, now, Now);
    }

    void Run() {
        for (int step = 0; step < 100000; ++step) {
            Collect();
            if (!exchanges.NextWake() && incoming_.empty()) break;  // nothing runs, nothing is due
            for (Outgoing& out : exchanges.Due(now, Now)) {
                sent.push_back({now, out.to, out.datagram});
                if (std::find(failSendsOf.begin(), failSendsOf.end(), out.exchange) != failSendsOf.end()) {
                    exchanges.OnSendFailed(out.exchange, 10065, now, Now);
                    continue;
                }
                Answer(out.to, out.datagram);
            }
            Collect();
            std::uint64_t next = now + 100000;
            if (const auto wake = exchanges.NextWake()) next = std::max(now, *wake);
            if (!incoming_.empty()) next = std::min(next, incoming_.begin()->first);
            if (next > now + 99999 && incoming_.empty()) break;
            now = next;
            while (!incoming_.empty() && incoming_.begin()->first <= now) {
                const auto [at, datagram] = *incoming_.begin();
                incoming_.erase(incoming_.begin());
                exchanges.OnDatagram(datagram.second, false, datagram.first, now, Now);
            }
        }
    }

    // The numbers of the messages (not entries or exits) that reached `address`, each once, in order.
    std::vector<std::uint32_t> MessagesTo(std::uint32_t address) const {
        std::vector<std::uint32_t> numbers;
        for (const Sent& s : sent) {
            if (s.to.address != address || Mode(s.datagram) != 0x20) continue;
            const auto number = static_cast<std::uint32_t>(std::stoul(s.datagram.substr(2)));
            if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
        }
        return numbers;
    }

    // The command field of a datagram we sent.
    static std::uint32_t Command(const std::string& datagram) {
        std::size_t at = 0;
        for (int field = 0; field < 4; ++field) at = datagram.find(':', at) + 1;
        return static_cast<std::uint32_t>(std::stoul(datagram.substr(at)));
    }
    static std::uint32_t Mode(const std::string& datagram) { return Command(datagram) & 0xFF; }

private:
    void Collect() {
        for (const Finished& finished : exchanges.TakeFinished()) {
            outcomes[finished.exchange] = finished.outcome;
            endedAt[finished.exchange] = now;
        }
    }
    void Answer(const Endpoint& to, const std::string& datagram) {
        const Peer peer = peers.count(to.address) ? peers[to.address] : Silent;
        std::unique_ptr<receivers::Receiver>& receiver = receivers_[to.address];
        if (!receiver) receiver = receivers::MakeReceiver(peer.mode, "host");
        const std::uint32_t address = answersFrom.count(to.address) ? answersFrom[to.address] : to.address;
        const receivers::Taken taken = receiver->Take(datagram, {0x0A000001, 2425});
        if (taken.shown) ++shown[to.address];
        for (const receivers::Answer& answer : taken.answers) {
            const Endpoint from{address, static_cast<std::uint16_t>(
                                             answer.fromAnotherPort || peer.way == WayBack::FromOtherPort ? 2426 : 2425)};
            switch (peer.way) {
                case WayBack::Direct:
                case WayBack::FromOtherPort: Later(10, from, answer.datagram); break;
                case WayBack::Twice:
                    Later(10, from, answer.datagram);
                    Later(11, from, answer.datagram);
                    break;
                case WayBack::Late: Later(5000, from, answer.datagram); break;
            }
        }
    }
    void Later(std::uint64_t ms, const Endpoint& from, const std::string& datagram) {
        incoming_.insert({now + ms, {from, datagram}});
    }
    std::multimap<std::uint64_t, std::pair<Endpoint, std::string>> incoming_;
    std::map<std::uint32_t, std::unique_ptr<receivers::Receiver>> receivers_;
};

TEST(IpmsgExchanges, AllAtOnceTheBurstTakesOneWaitNotOnePerDeadPc) {
    Network network;
    std::vector<std::uint64_t> live, dead;
    for (std::uint32_t address = 1; address <= 500; ++address) {
        const bool off = address % 5 == 0;
        network.peers[address] = off ? Silent : Acks;
        (off ? dead : live).push_back(network.Send(address));
    }
    network.Run();
    for (std::uint64_t id : live) {
        EXPECT_EQ(network.outcomes[id].result, ExchangeResult::Acknowledged);
        EXPECT_LE(network.endedAt[id], 1010u + 1);
    }
    for (std::uint64_t id : dead) {
        EXPECT_EQ(network.outcomes[id].result, ExchangeResult::NoAnswer);
        EXPECT_EQ(network.outcomes[id].copiesSent, 4u);
        EXPECT_EQ(network.endedAt[id], 4000u);  // one wait of 3000 ms from the start, for all of them
    }
}

TEST(IpmsgExchanges, OnlyOurNumberFromThePeerItselfCounts) {
    struct Case {
        const char* name;
        Peer peer;
        bool answerFromElsewhere;
        ExchangeResult result;
        std::uint64_t endsAt;
        std::uint32_t copies;
    };
    const Case cases[] = {
        {"acknowledged at once", Acks, false, ExchangeResult::Acknowledged, 1010, 1},
        {"a later copy acknowledged", AcksSecondCopy, false, ExchangeResult::Acknowledged, 1760, 2},
        {"a duplicate acknowledgement", AcksTwice, false, ExchangeResult::Acknowledged, 1010, 1},
        {"from another port", AcksFromOtherPort, false, ExchangeResult::NoAnswer, 4000, 4},
        {"only answers that must not count", Decoy, false, ExchangeResult::NoAnswer, 4000, 4},
        {"from another address", Acks, true, ExchangeResult::NoAnswer, 4000, 4},
        {"after the wait", AnswersLate, false, ExchangeResult::NoAnswer, 4000, 4},
    };
    for (const Case& c : cases) {
        Network network;
        network.peers[7] = c.peer;
        if (c.answerFromElsewhere) network.answersFrom[7] = 8;
        const std::uint64_t id = network.Send(7);
        network.Run();
        EXPECT_EQ(network.outcomes[id].result, c.result) << c.name;
        EXPECT_EQ(network.endedAt[id], c.endsAt) << c.name;
        EXPECT_EQ(network.outcomes[id].copiesSent, c.copies) << c.name;
    }
}

// A terminal server's receiver says after the number in how many sessions
// the message shows; any other acknowledgement counts as ever, with no count.
TEST(IpmsgExchanges, ATerminalServersAcknowledgementSaysInHowManySessionsItShows) {
    const struct {
        const char* name;
        std::string after;  // what follows the number
        std::uint32_t sessions;
    } cases[] = {
        {"any other receiver's", "\0"s, 0},
        {"none after the number", "", 0},
        {"seven sessions", WithSessions("\0"s, 7), 7},
        {"something else after the NUL", "\0group\0"s, 0},
    };
    for (const auto& c : cases) {
        MemoryStore store;
        PacketSequence numbers{store};
        Exchanges exchanges{numbers};
        ExchangeRequest request;
        request.peer = {7, 2425};
        request.message.user = u"admin";
        request.message.host = u"PC";
        request.message.text = u"hi";
        const std::uint64_t id = exchanges.Add(request, 1000, Now);
        std::uint32_t packet = 0;
        for (const Outgoing& out : exchanges.Due(1000, Now)) {
            if ((Network::Command(out.datagram) & 0xFF) == 0x20) packet = static_cast<std::uint32_t>(std::stoul(out.datagram.substr(2)));
        }
        ASSERT_NE(packet, 0u) << c.name;
        exchanges.OnDatagram("1:5:user0:RDS:33:" + std::to_string(packet) + c.after, false, {7, 2425}, 1010, Now);
        const auto finished = exchanges.TakeFinished();
        ASSERT_EQ(finished.size(), 1u) << c.name;
        EXPECT_EQ(finished[0].exchange, id) << c.name;
        EXPECT_EQ(finished[0].outcome.result, ExchangeResult::Acknowledged) << c.name;
        EXPECT_EQ(finished[0].outcome.sessions, c.sessions) << c.name;
    }
}

TEST(IpmsgExchanges, AcknowledgementsOutOfOrderAndInterleavedReachTheirOwnExchange) {
    Network network;
    network.peers[1] = AcksSecondCopy;  // answers late, after the others
    network.peers[2] = Acks;
    network.peers[3] = AcksTwice;
    const std::uint64_t first = network.Send(1), second = network.Send(2), third = network.Send(3);
    network.Run();
    EXPECT_EQ(network.outcomes[first].result, ExchangeResult::Acknowledged);
    EXPECT_EQ(network.outcomes[second].result, ExchangeResult::Acknowledged);
    EXPECT_EQ(network.outcomes[third].result, ExchangeResult::Acknowledged);
    EXPECT_LT(network.endedAt[second], network.endedAt[first]);
    EXPECT_EQ(network.outcomes.size(), 3u);
}

TEST(IpmsgExchanges, MessagesToOneReceiverTakeTurnsWithGrowingNumbers) {
    Network network;
    network.peers[9] = AcksSecondCopy;  // the first copy of each is lost
    network.peers[4] = Silent;
    const std::uint64_t first = network.Send(9, u"one");
    const std::uint64_t other = network.Send(4);
    const std::uint64_t second = network.Send(9, u"two");
    network.Run();
    EXPECT_EQ(network.outcomes[first].result, ExchangeResult::Acknowledged);
    EXPECT_EQ(network.outcomes[second].result, ExchangeResult::Acknowledged);
    EXPECT_EQ(network.outcomes[other].result, ExchangeResult::NoAnswer);
    // The second waited for the first, so the receiver saw its numbers rise.
    const std::vector<std::uint32_t> seen = network.MessagesTo(9);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_LT(seen[0], seen[1]);
    // Each message in an exchange of its own: greeted, sent, left; never
    // the next entry before the last exit.
    std::vector<std::uint32_t> modes;
    for (const Sent& s : network.sent) {
        if (s.to.address == 9 && (modes.empty() || modes.back() != Network::Mode(s.datagram))) {
            modes.push_back(Network::Mode(s.datagram));
        }
    }
    EXPECT_EQ(modes, (std::vector<std::uint32_t>{1, 0x20, 2, 1, 0x20, 2}));
    EXPECT_GE(network.endedAt[second], network.endedAt[first] + 750);
}

TEST(IpmsgExchanges, OneEntryThenTheSameCopyEachTimeThenOneExit) {
    struct Case {
        const char* name;
        Peer peer;
        std::size_t copies;
    };
    // iptux forgets the last number it showed on an entry, and some clients
    // key duplicates by the whole command: anything but one entry and the
    // very same datagram again would show a resent message twice.
    for (const Case& c : {Case{"no answer", Silent, 4}, Case{"the second copy answered", AcksSecondCopy, 2},
                          Case{"answered at once", Acks, 1}}) {
        Network network;
        network.peers[5] = c.peer;
        network.Send(5);
        network.Run();
        ASSERT_EQ(network.sent.size(), c.copies + 2) << c.name;
        const Sent& entry = network.sent.front();
        const Sent& exit = network.sent.back();
        EXPECT_EQ(entry.datagram.substr(entry.datagram.find(':', 2)), ":admin:PC:16777217:admin\0\0\nUN:admin\nHN:PC\nNN:admin\nGN:"s) << c.name;
        EXPECT_EQ(exit.datagram.substr(exit.datagram.find(':', 2)), ":admin:PC:16777218:admin\0\0\nUN:admin\nHN:PC\nNN:admin\nGN:"s) << c.name;
        const std::string& message = network.sent[1].datagram;
        EXPECT_NE(message.find(":288:hi"), std::string::npos) << c.name;
        for (std::size_t i = 1; i <= c.copies; ++i) {
            EXPECT_EQ(network.sent[i].datagram, message) << c.name << ", copy " << i;
            EXPECT_EQ(network.sent[i].at, 1000 + 750 * (i - 1)) << c.name << ", copy " << i;
        }
        EXPECT_EQ(entry.at, network.sent[1].at) << c.name;
        const auto entryNumber = std::stoul(entry.datagram.substr(2));
        const auto messageNumber = std::stoul(message.substr(2));
        const auto exitNumber = std::stoul(exit.datagram.substr(2));
        EXPECT_EQ(entryNumber + 1, messageNumber) << c.name;
        EXPECT_EQ(messageNumber + 1, exitNumber) << c.name;
    }
}

TEST(IpmsgExchanges, OffItsOwnPortTheSenderAnnouncesNothingAndSaysSoInTheMessage) {
    Network network;
    network.peers[5] = AcksSecondCopy;
    const std::uint64_t id = network.Send(5, u"hi", 3000, false);
    network.Run();
    EXPECT_EQ(network.outcomes[id].result, ExchangeResult::Acknowledged);
    ASSERT_EQ(network.sent.size(), 2u) << "two copies, nothing else";
    for (const Sent& s : network.sent) EXPECT_EQ(Network::Command(s.datagram), 0x20u | 0x100u | 0x80000u);
}

// Sealed, every copy the same datagram; each receiver still shows it once
// and acknowledges it, and only iptux's acknowledgement says it will never
// tell that it was read.
TEST(IpmsgExchanges, ASealedMessageIsShownByEveryReceiverAndItsAcknowledgementKept) {
    const struct {
        const char* mode;
        bool says;
    } cases[] = {{"ipmsg-win", true}, {"iptux", false}, {"command-key", true}, {"ack", true}, {"ack-retry", true}};
    for (const auto& c : cases) {
        Network network;
        network.sealed = true;
        network.peers[5] = {c.mode};
        const std::uint64_t id = network.Send(5);
        network.Run();
        const ExchangeOutcome& outcome = network.outcomes[id];
        ASSERT_EQ(outcome.result, ExchangeResult::Acknowledged) << c.mode;
        EXPECT_EQ(network.shown[5], 1) << c.mode;
        const std::vector<std::uint32_t> messages = network.MessagesTo(5);
        ASSERT_EQ(messages.size(), 1u) << c.mode;
        EXPECT_EQ(outcome.packet, messages[0]) << c.mode;
        for (const Sent& s : network.sent) {
            if (Network::Mode(s.datagram) != 0x20) continue;
            EXPECT_EQ(Network::Command(s.datagram), 0x20u | 0x100u | 0x200u | 0x100000u) << c.mode;
        }
        EXPECT_EQ(SaysWhenRead(outcome.acknowledgement), c.says) << c.mode;
        EXPECT_FALSE(AcknowledgingHost(outcome.acknowledgement).empty()) << c.mode;
    }
    Network plain;
    plain.peers[5] = Acks;
    const std::uint64_t id = plain.Send(5);
    plain.Run();
    EXPECT_TRUE(plain.outcomes[id].acknowledgement.empty()) << "a message not sealed keeps no acknowledgement";
    EXPECT_EQ(Network::Command(plain.sent[1].datagram), 0x20u | 0x100u);
}

TEST(IpmsgExchanges, AMessageThatHasItsNumberKeepsIt) {
    // Sent before by a courier that went away: the same number again, and no
    // entry (iptux would forget the number it showed and show it twice).
    Network network;
    network.peers[6] = AcksSecondCopy;
    ExchangeRequest request;
    request.peer = {6, 2425};
    request.message.packet = 123456;
    request.message.text = u"hi";
    request.announce = false;
    const std::uint64_t id = network.exchanges.Add(request, network.now, Now);
    network.Run();
    EXPECT_EQ(network.outcomes[id].result, ExchangeResult::Acknowledged);
    EXPECT_EQ(network.MessagesTo(6), std::vector<std::uint32_t>{123456});
    for (const Sent& s : network.sent) EXPECT_EQ(Network::Mode(s.datagram), 0x20u);
}

TEST(IpmsgExchanges, ASendErrorOrAnOverlongMessageEndsOnlyItsOwnExchange) {
    Network network;
    network.peers[1] = Acks;
    network.peers[2] = Acks;
    const std::uint64_t failing = network.Send(1);
    const std::uint64_t tooLong = network.Send(3, std::u16string(MaxDatagramBytes, u'a'));
    const std::uint64_t fine = network.Send(2);
    network.failSendsOf.push_back(failing);
    network.Run();
    EXPECT_EQ(network.outcomes[failing].result, ExchangeResult::SendFailed);
    EXPECT_EQ(network.outcomes[failing].error, 10065u);
    EXPECT_EQ(network.outcomes[tooLong].result, ExchangeResult::TooLong);
    EXPECT_EQ(network.outcomes[fine].result, ExchangeResult::Acknowledged);

    // An overlong message that waited for its turn does not hold up the next one.
    Network turns;
    turns.peers[4] = Acks;
    const std::uint64_t first = turns.Send(4), overlong = turns.Send(4, std::u16string(MaxDatagramBytes, u'a'));
    const std::uint64_t after = turns.Send(4);
    turns.Run();
    EXPECT_EQ(turns.outcomes[first].result, ExchangeResult::Acknowledged);
    EXPECT_EQ(turns.outcomes[overlong].result, ExchangeResult::TooLong);
    EXPECT_EQ(turns.outcomes[after].result, ExchangeResult::Acknowledged);
}

}  // namespace
