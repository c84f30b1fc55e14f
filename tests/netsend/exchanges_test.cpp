// Many IP Messenger exchanges at once over one socket, on a clock of the
// test's own: copies and their timers, acknowledgements matched by number
// and sender, receivers taking turns, and the numbers themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "netsend/core/ipmsg.h"
#include "netsend/core/ipmsg_exchanges.h"

using namespace netsend::ipmsg;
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
        std::uint32_t last;
        std::uint64_t seconds;
        std::uint32_t next;
    };
    const std::uint32_t clock = ClockBase + static_cast<std::uint32_t>(Now - ClockEpoch);
    const Case cases[] = {
        {0, Now, clock},                      // a new PC: the clock
        {ClockBase + 5, Now, clock},          // after a quiet spell: the clock again
        {0x7FFFFFFF, Now, clock},             // above anything the earlier numbering gave
        {clock + 500, Now, clock + 501},      // ahead of the clock after a burst: one more
        {0, 0, ClockBase},                    // a clock before the epoch
        {ClockBase + 41, 0, ClockBase + 42},  // ... still grows
        {MaxPacketNumber, Now, clock},        // the end of the range: the clock once more
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextPacketNumber(c.last, c.seconds), c.next) << c.last << " at " << c.seconds;
    }
    const Reservation atTheEnd = ReserveNumbers(MaxPacketNumber - 2, Now, 64);
    EXPECT_LE(atTheEnd.last, MaxPacketNumber);
    EXPECT_LT(atTheEnd.first, atTheEnd.last);
}

TEST(IpmsgEntry, AnnouncesTheSenderByName) {
    Message sender;
    sender.packet = 77;
    sender.user = u"ivanov";
    sender.host = u"BUH-01";
    // 16777217 = BR_ENTRY | CAPUTF8OPT; the nickname, then an empty group
    EXPECT_EQ(EncodeEntry(sender, u"Tavrix"), "1:77:ivanov:BUH-01:16777217:Tavrix\0\0"s);
    // 25165825 = | UTF8OPT
    EXPECT_EQ(EncodeEntry(sender, u"Бух"), "1:77:ivanov:BUH-01:25165825:\xD0\x91\xD1\x83\xD1\x85\0\0"s);
    EXPECT_EQ(EncodeEntry(sender, u"a:b"), "1:77:ivanov:BUH-01:16777217:a;b\0\0"s);
}

// A network of receivers around Exchanges, each answering as it is told.
enum class Peer { Acks, Silent, AcksSecondCopy, AcksTwice, AcksFromOtherPort, AcksWithOtherNumber, AnswersLate };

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
    std::map<std::uint32_t, Peer> peers;  // by address
    std::vector<Sent> sent;
    std::map<std::uint64_t, ExchangeOutcome> outcomes;
    std::map<std::uint64_t, std::uint64_t> endedAt;
    std::vector<std::uint64_t> failSendsOf;
    // Answers a receiver hands to another one's address (by address).
    std::map<std::uint32_t, std::uint32_t> answersFrom;

    std::uint64_t Send(std::uint32_t address, std::u16string text = u"hi", std::uint32_t timeoutMs = 3000) {
        ExchangeRequest request;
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
            if (exchanges.Empty() && incoming_.empty()) break;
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

    // The numbers of the messages (not entries) that reached `address`, in order.
    std::vector<std::uint32_t> MessagesTo(std::uint32_t address) const {
        std::vector<std::uint32_t> numbers;
        for (const Sent& s : sent) {
            if (s.to.address == address && s.datagram.find(":288:") != std::string::npos) {
                numbers.push_back(static_cast<std::uint32_t>(std::stoul(s.datagram.substr(2))));
            }
        }
        return numbers;
    }

private:
    void Collect() {
        for (const Finished& finished : exchanges.TakeFinished()) {
            outcomes[finished.exchange] = finished.outcome;
            endedAt[finished.exchange] = now;
        }
    }
    void Answer(const Endpoint& to, const std::string& datagram) {
        if (datagram.find(":288:") == std::string::npos && datagram.find(":16672:") == std::string::npos) return;
        const std::string packet = datagram.substr(2, datagram.find(':', 2) - 2);
        const std::string ack = "1_peer:9:peer:host:33:" + packet;
        const Endpoint from{answersFrom.count(to.address) ? answersFrom[to.address] : to.address, 2425};
        const bool retry = datagram.find(":16672:") != std::string::npos;
        switch (peers[to.address]) {
            case Peer::Acks: Later(10, from, ack); break;
            case Peer::Silent: break;
            case Peer::AcksSecondCopy:
                if (retry) Later(10, from, ack);
                break;
            case Peer::AcksTwice:
                Later(10, from, ack);
                Later(11, from, ack);
                break;
            case Peer::AcksFromOtherPort: Later(10, {from.address, 2426}, ack); break;
            case Peer::AcksWithOtherNumber: Later(10, from, ack + "1"); break;
            case Peer::AnswersLate: Later(5000, from, ack); break;
        }
    }
    void Later(std::uint64_t ms, const Endpoint& from, const std::string& datagram) {
        incoming_.insert({now + ms, {from, datagram}});
    }
    std::multimap<std::uint64_t, std::pair<Endpoint, std::string>> incoming_;
};

TEST(IpmsgExchanges, AllAtOnceTheBurstTakesOneWaitNotOnePerDeadPc) {
    Network network;
    std::vector<std::uint64_t> live, dead;
    for (std::uint32_t address = 1; address <= 500; ++address) {
        const bool off = address % 5 == 0;
        network.peers[address] = off ? Peer::Silent : Peer::Acks;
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
        {"acknowledged at once", Peer::Acks, false, ExchangeResult::Acknowledged, 1010, 1},
        {"a later copy acknowledged", Peer::AcksSecondCopy, false, ExchangeResult::Acknowledged, 1760, 2},
        {"a duplicate acknowledgement", Peer::AcksTwice, false, ExchangeResult::Acknowledged, 1010, 1},
        {"from another port", Peer::AcksFromOtherPort, false, ExchangeResult::NoAnswer, 4000, 4},
        {"another number", Peer::AcksWithOtherNumber, false, ExchangeResult::NoAnswer, 4000, 4},
        {"from another address", Peer::Acks, true, ExchangeResult::NoAnswer, 4000, 4},
        {"after the wait", Peer::AnswersLate, false, ExchangeResult::NoAnswer, 4000, 4},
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

TEST(IpmsgExchanges, AcknowledgementsOutOfOrderAndInterleavedReachTheirOwnExchange) {
    Network network;
    network.peers[1] = Peer::AcksSecondCopy;  // answers late, after the others
    network.peers[2] = Peer::Acks;
    network.peers[3] = Peer::AcksTwice;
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
    network.peers[9] = Peer::AcksSecondCopy;  // the first copy of each is lost
    network.peers[4] = Peer::Silent;
    const std::uint64_t first = network.Send(9, u"one");
    const std::uint64_t other = network.Send(4);
    const std::uint64_t second = network.Send(9, u"two");
    network.Run();
    EXPECT_EQ(network.outcomes[first].result, ExchangeResult::Acknowledged);
    EXPECT_EQ(network.outcomes[second].result, ExchangeResult::Acknowledged);
    EXPECT_EQ(network.outcomes[other].result, ExchangeResult::NoAnswer);
    // The second waited for the first, so the receiver saw its numbers rise.
    const std::vector<std::uint32_t> seen = network.MessagesTo(9);
    ASSERT_EQ(seen.size(), 2u);  // first copies only (":288:"); the retries carry RETRYOPT
    EXPECT_LT(seen[0], seen[1]);
    EXPECT_GE(network.endedAt[second], network.endedAt[first] + 750);
}

TEST(IpmsgExchanges, EachCopyFollowsTheEntryThatAnnouncesItsSender) {
    Network network;
    network.peers[5] = Peer::Silent;
    network.Send(5);
    network.Run();
    ASSERT_EQ(network.sent.size(), 8u);
    for (std::size_t i = 0; i < 8; i += 2) {
        EXPECT_NE(network.sent[i].datagram.find(":16777217:admin"), std::string::npos);
        EXPECT_EQ(network.sent[i].at, network.sent[i + 1].at);
        EXPECT_EQ(network.sent[i].at, 1000 + 750 * (i / 2));
        const auto entryNumber = std::stoul(network.sent[i].datagram.substr(2));
        const auto messageNumber = std::stoul(network.sent[i + 1].datagram.substr(2));
        EXPECT_EQ(entryNumber + 1, messageNumber);
    }
    EXPECT_NE(network.sent[1].datagram.find(":288:hi"), std::string::npos);
    EXPECT_NE(network.sent[3].datagram.find(":16672:hi"), std::string::npos);  // | RETRYOPT
}

TEST(IpmsgExchanges, ASendErrorOrAnOverlongMessageEndsOnlyItsOwnExchange) {
    Network network;
    network.peers[1] = Peer::Acks;
    network.peers[2] = Peer::Acks;
    const std::uint64_t failing = network.Send(1);
    const std::uint64_t tooLong = network.Send(3, std::u16string(MaxDatagramBytes, u'a'));
    const std::uint64_t fine = network.Send(2);
    network.failSendsOf.push_back(failing);
    network.Run();
    EXPECT_EQ(network.outcomes[failing].result, ExchangeResult::SendFailed);
    EXPECT_EQ(network.outcomes[failing].error, 10065u);
    EXPECT_EQ(network.outcomes[tooLong].result, ExchangeResult::TooLong);
    EXPECT_EQ(network.outcomes[fine].result, ExchangeResult::Acknowledged);
}

}  // namespace
