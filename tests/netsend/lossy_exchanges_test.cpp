// The exchanges against every receiver mode through a lossy network of the
// test's own: seeded drops of messages, acknowledgements and the rest, on a
// simulated clock, driven as the IP Messenger post drives them (add, send
// what is due, end what has finished, sleep until the next wake or arrival,
// feed in what arrives). Thousands of exchanges, no sockets, no sleeps.
//
// What must hold whatever is lost: a receiver shows a message at most once,
// and an exchange that says it was acknowledged was shown. What must hold
// when each exchange loses fewer round trips than it has copies: every
// exchange to a receiver that answers ends acknowledged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "netsend/core/ipmsg_exchanges.h"
#include "tests/support/receiver_modes.h"

using namespace netsend;
using namespace ipmsg;

namespace {

constexpr std::uint64_t ClockSeconds = 1766200000;  // December 2025
constexpr std::uint32_t SenderAddress = 0x0A000001;
constexpr std::uint32_t Attempts = 4;
constexpr std::uint32_t TimeoutMs = 3000;
const char* const Modes[] = {"ipmsg-win", "iptux", "command-key", "ack", "silent"};

class MemoryStore final : public PacketStore {
public:
    std::uint32_t Reserve(std::uint32_t count, std::uint64_t unixSeconds) override {
        const Reservation reservation = ReserveNumbers(stored_, unixSeconds, count);
        stored_ = reservation.last;
        return reservation.first;
    }

private:
    std::uint32_t stored_ = 0;
};

std::uint32_t ModeOf(const std::string& datagram) {
    const receivers::Fields read = receivers::SplitDatagram(datagram);
    return read.fields < 5 ? 0 : receivers::StrtoulOf32Bits(read.command) & ModeMask;
}

struct Loss {
    double probability = 0;  // of each datagram, either way
    // Round trips (a copy or its acknowledgement) an exchange may lose at
    // most; past that its copies and acknowledgements go through. Entries,
    // exits and their answers are lost at `probability` regardless.
    std::uint32_t roundTripsPerExchange = UINT32_MAX;
};

struct Config {
    bool ownPort = true;  // the sender holds 2425; else it sends from another port and our receiver relays
    Loss loss;
    std::uint64_t latencyMs = 5;  // one way; the same for every datagram, so nothing overtakes
};

struct Sent {
    std::string mode;
    std::uint32_t address = 0;
    std::uint64_t exchange = 0;
    std::uint32_t packet = 0;
};

class LossyOffice {
public:
    LossyOffice(const Config& config, std::uint32_t seed) : config_(config), random_(seed) {
        senderPort_ = config.ownPort ? DefaultPort : 40000;
        std::uint32_t address = 0x0A000100;
        for (int copy = 0; copy < 3; ++copy) {
            for (const char* mode : Modes) {
                receivers_[address] = {mode, receivers::MakeReceiver(mode, "pc" + std::to_string(address & 0xFF))};
                ++address;
            }
        }
    }

    // `messages` messages to receivers picked at random, submitted over `spanMs`.
    void Run(int messages, std::uint64_t spanMs) {
        std::multimap<std::uint64_t, std::uint32_t> submissions;
        std::uniform_int_distribution<std::size_t> pick(0, receivers_.size() - 1);
        std::uniform_int_distribution<std::uint64_t> when(0, spanMs);
        for (int m = 0; m < messages; ++m) {
            submissions.insert({when(random_), std::next(receivers_.begin(), static_cast<long>(pick(random_)))->first});
        }
        std::uint64_t now = 0;
        while (true) {
            while (!submissions.empty() && submissions.begin()->first <= now) {
                Submit(submissions.begin()->second, now);
                submissions.erase(submissions.begin());
            }
            for (const Outgoing& out : exchanges_.Due(now, ClockSeconds)) ToReceiver(out, now);
            for (const Finished& finished : exchanges_.TakeFinished()) outcomes[finished.exchange] = finished.outcome;

            std::optional<std::uint64_t> next = exchanges_.NextWake();
            if (!network_.empty() && (!next || network_.begin()->first < *next)) next = network_.begin()->first;
            if (!submissions.empty() && (!next || submissions.begin()->first < *next)) {
                next = submissions.begin()->first;
            }
            if (!next) break;
            now = std::max(now, *next);
            while (!network_.empty() && network_.begin()->first <= now) {
                const Flight flight = std::move(network_.begin()->second);
                network_.erase(network_.begin());
                Arrive(flight, now);
            }
        }
    }

    std::map<std::uint64_t, Sent> sent;  // by exchange
    std::map<std::uint64_t, ExchangeOutcome> outcomes;
    // How often each receiver showed each packet number, by receiver address.
    std::map<std::uint32_t, std::map<std::uint32_t, int>> shown;
    std::map<std::uint32_t, std::uint64_t> exchangeOfPacket;

private:
    struct Flight {
        bool toReceiver = true;
        std::uint64_t exchange = 0;  // whose datagram (or answer to it) this is
        Endpoint from, to;
        std::string datagram;
    };
    struct Placed {
        std::string mode;
        std::unique_ptr<receivers::Receiver> receiver;
    };

    void Submit(std::uint32_t address, std::uint64_t now) {
        ExchangeRequest request;
        request.peer = {address, DefaultPort};
        request.message.user = u"admin";
        request.message.host = u"BUH-01";
        request.message.text = u"message";
        request.nickname = u"admin";
        request.announce = config_.ownPort;  // as the post: off its own port it announces nothing
        request.attempts = Attempts;
        request.timeoutMs = TimeoutMs;
        const std::uint64_t id = exchanges_.Add(request, now, ClockSeconds);
        sent[id] = {receivers_[address].mode, address, id, 0};
    }

    // Whether the network loses this datagram of exchange `exchange`.
    bool Lost(std::uint64_t exchange, bool roundTrip) {
        if (!std::bernoulli_distribution(config_.loss.probability)(random_)) return false;
        if (!roundTrip) return true;
        std::uint32_t& lost = roundTripsLost_[exchange];
        if (lost >= config_.loss.roundTripsPerExchange) return false;
        ++lost;
        return true;
    }

    void ToReceiver(const Outgoing& out, std::uint64_t now) {
        const bool message = ModeOf(out.datagram) == SendMsg;
        if (message) {
            const std::uint32_t packet = receivers::StrtoulOf32Bits(receivers::SplitDatagram(out.datagram).packet);
            sent[out.exchange].packet = packet;
            exchangeOfPacket[packet] = out.exchange;
        }
        if (Lost(out.exchange, message)) return;
        network_.insert({now + config_.latencyMs,
                         {true, out.exchange, {SenderAddress, senderPort_}, out.to, out.datagram}});
    }

    // The Java client drops an identical copy unanswered, so for it a lost
    // acknowledgement is a lost exchange whatever the copies left: where
    // every exchange must end acknowledged, its round trips lose only copies.
    bool AcknowledgementsSpared(std::uint32_t address) const {
        return config_.loss.roundTripsPerExchange != UINT32_MAX && receivers_.at(address).mode == "command-key";
    }

    void Arrive(const Flight& flight, std::uint64_t now) {
        if (!flight.toReceiver) {
            exchanges_.OnDatagram(flight.datagram, false, flight.from, now, ClockSeconds);
            return;
        }
        const receivers::Taken taken =
            receivers_[flight.to.address].receiver->Take(flight.datagram, {flight.from.address, flight.from.port});
        if (taken.shown) {
            ++shown[flight.to.address][receivers::StrtoulOf32Bits(receivers::SplitDatagram(flight.datagram).packet)];
        }
        for (const receivers::Answer& answer : taken.answers) {
            // An answer to 2425 reaches a sender off that port through our receiver's relay.
            if (answer.port != senderPort_ && answer.port != DefaultPort) continue;
            const bool acknowledgement = ModeOf(answer.datagram) == RecvMsg;
            const bool spared = acknowledgement && AcknowledgementsSpared(flight.to.address);
            if (!spared && Lost(flight.exchange, acknowledgement)) continue;
            network_.insert(
                {now + config_.latencyMs, {false, flight.exchange, {flight.to.address, DefaultPort}, {}, answer.datagram}});
        }
    }

    Config config_;
    std::mt19937 random_;
    std::uint16_t senderPort_ = DefaultPort;
    MemoryStore store_;
    PacketSequence numbers_{store_};
    Exchanges exchanges_{numbers_};
    std::map<std::uint32_t, Placed> receivers_;
    std::multimap<std::uint64_t, Flight> network_;
    std::map<std::uint64_t, std::uint32_t> roundTripsLost_;
};

struct Network {
    const char* name;
    Config config;
    bool everyOneAcknowledged;
};

TEST(LossyExchanges, EveryReceiverShowsAMessageOnceAndAnAcknowledgementMeansShown) {
    const Network networks[] = {
        {"no loss", {true, {0, UINT32_MAX}, 5}, true},
        {"within the copies, own port", {true, {0.3, Attempts - 1}, 5}, true},
        {"within the copies, relayed", {false, {0.3, Attempts - 1}, 5}, true},
        {"heavy, slow, own port", {true, {0.5, Attempts - 1}, 300}, true},
        {"unbounded, own port", {true, {0.35, UINT32_MAX}, 5}, false},
        {"unbounded, relayed", {false, {0.35, UINT32_MAX}, 40}, false},
        {"most lost, slow", {true, {0.7, UINT32_MAX}, 300}, false},
    };
    // The network did its part: copies were sent again, and acknowledgements
    // lost for good left messages shown but not known to be.
    int exchanges = 0, acknowledgedAfterResends = 0, shownUnacknowledged = 0;
    for (const Network& run : networks) {
        for (std::uint32_t seed = 1; seed <= 32; ++seed) {
            LossyOffice office(run.config, seed);
            office.Run(200, 20000);
            const std::string where = std::string(run.name) + ", seed " + std::to_string(seed);
            ASSERT_EQ(office.outcomes.size(), office.sent.size()) << where << ": every exchange ends";
            exchanges += static_cast<int>(office.sent.size());
            for (const auto& [address, numbers] : office.shown) {
                for (const auto& [packet, times] : numbers) {
                    EXPECT_EQ(times, 1) << where << ": " << office.sent[office.exchangeOfPacket[packet]].mode
                                        << " showed packet " << packet << " " << times << " times";
                }
            }
            for (const auto& [id, outcome] : office.outcomes) {
                const Sent& message = office.sent[id];
                const bool wasShown = office.shown[message.address].count(message.packet) != 0;
                if (outcome.result == ExchangeResult::Acknowledged && outcome.copiesSent > 1) ++acknowledgedAfterResends;
                if (outcome.result != ExchangeResult::Acknowledged && wasShown) ++shownUnacknowledged;
                if (outcome.result == ExchangeResult::Acknowledged) {
                    EXPECT_TRUE(wasShown) << where << ": " << message.mode << " acknowledged packet "
                                          << message.packet << " unshown";
                }
                if (!run.everyOneAcknowledged) continue;
                const ExchangeResult expected =
                    message.mode == "silent" ? ExchangeResult::NoAnswer : ExchangeResult::Acknowledged;
                EXPECT_EQ(outcome.result, expected) << where << ": " << message.mode << ", packet " << message.packet;
            }
        }
    }
    EXPECT_GT(exchanges, 10000);
    EXPECT_GT(acknowledgedAfterResends, 1000);
    EXPECT_GT(shownUnacknowledged, 100);
}

}  // namespace
