// Netsend's messages signed: each exchange signs its message once, for its
// receiver's address at the time it starts, and sends that same datagram
// every time; a receiver's refusal of it names the reason only when no
// acknowledgement came; and every other client takes a signed message as
// it took the unsigned one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "ipmsg/only_signed.h"
#include "ipmsg/signature.h"
#include "netsend/core/ipmsg_exchanges.h"
#include "tests/support/receiver_modes.h"
#include "tests/support/recording_signer.h"

using namespace netsend;
using namespace std::string_literals;
using receivers::RecordingSigner;

namespace {

constexpr std::uint64_t Clock = 1798000000;

class CountingStore final : public ipmsg::PacketStore {
public:
    std::uint32_t Reserve(std::uint32_t count, std::uint64_t) override {
        const std::uint32_t first = next_;
        next_ += count;
        return first;
    }

private:
    std::uint32_t next_ = 5000;
};

ExchangeRequest To(std::uint32_t address, std::u16string text = u"Проверка связи") {
    ExchangeRequest request;
    request.peer = {address, 2425};
    request.message.user = u"admin";
    request.message.host = u"IT-01";
    request.message.text = std::move(text);
    request.nickname = u"admin";
    return request;
}

std::vector<std::string> MessagesOf(const std::vector<Outgoing>& out) {
    std::vector<std::string> messages;
    for (const Outgoing& o : out) {
        if (ipmsg::FindSignature(o.datagram) || o.datagram.find(":288:") != std::string::npos) {
            messages.push_back(o.datagram);
        }
    }
    return messages;
}

TEST(SignedExchanges, EachMessageIsSignedOnceForItsReceiverAndSentAlike) {
    CountingStore store;
    ipmsg::PacketSequence numbers(store);
    RecordingSigner signer;
    Exchanges exchanges(numbers, &signer);
    exchanges.Add(To(0x0A000007), 0, Clock);
    exchanges.Add(To(0x0A000008), 0, Clock + 1);
    std::vector<std::string> copies;
    for (std::uint64_t ms = 0; ms < 3000; ms += 250) {
        for (const Outgoing& out : exchanges.Due(ms, Clock + 2)) {
            if (ipmsg::FindSignature(out.datagram)) copies.push_back(out.datagram);
        }
    }
    ASSERT_EQ(signer.covered_.size(), 2u);
    ASSERT_EQ(copies.size(), 8u);  // four copies each
    const auto first = ipmsg::FindSignature(copies[0]);
    const auto second = ipmsg::FindSignature(copies[1]);
    EXPECT_EQ(first->recipient, "10.0.0.7");
    EXPECT_EQ(first->sentAt, Clock);
    EXPECT_EQ(second->recipient, "10.0.0.8");
    EXPECT_EQ(second->sentAt, Clock + 1);
    for (std::size_t i = 2; i < copies.size(); ++i) EXPECT_EQ(copies[i], copies[i % 2]) << "copy " << i;
}

TEST(SignedExchanges, UnsignedWithoutASignerOrWhenItHasNoSignature) {
    CountingStore store;
    ipmsg::PacketSequence numbers(store);
    RecordingSigner refusing;
    refusing.refuse = true;
    for (ipmsg::Signer* signer : {static_cast<ipmsg::Signer*>(nullptr), static_cast<ipmsg::Signer*>(&refusing)}) {
        Exchanges exchanges(numbers, signer);
        exchanges.Add(To(0x0A000007, u"hi"), 0, Clock);
        const std::vector<Outgoing> out = exchanges.Due(0, Clock);
        ASSERT_EQ(out.size(), 2u);  // the entry, the message
        EXPECT_EQ(out[1].datagram.substr(out[1].datagram.find(":288:")), ":288:hi\0"s);
    }
}

// The refusal as Netrecv sends it: from the receiver's port, the number as
// it came; its kin from elsewhere or for another number say nothing.
TEST(SignedExchanges, ARefusalNamesTheReasonOnlyWhenNoAcknowledgementCame) {
    const struct {
        const char* name;
        ipmsg::Endpoint from;
        bool forOurNumber;
        bool thenAcknowledged;
        ExchangeResult result;
    } rows[] = {
        {"refused", {0x0A000007, 2425}, true, false, ExchangeResult::OnlySigned},
        {"refused, then acknowledged", {0x0A000007, 2425}, true, true, ExchangeResult::Acknowledged},
        {"a refusal from another address", {0x0A000009, 2425}, true, false, ExchangeResult::NoAnswer},
        {"a refusal from another port", {0x0A000007, 2426}, true, false, ExchangeResult::NoAnswer},
        {"a refusal of another number", {0x0A000007, 2425}, false, false, ExchangeResult::NoAnswer},
    };
    for (const auto& row : rows) {
        CountingStore store;
        ipmsg::PacketSequence numbers(store);
        RecordingSigner signer;
        Exchanges exchanges(numbers, &signer);
        exchanges.Add(To(0x0A000007), 0, Clock);
        const std::string message = MessagesOf(exchanges.Due(0, Clock)).at(0);
        const std::string packet = message.substr(2, message.find(':', 2) - 2);
        const std::string refused = row.forOurNumber ? packet : std::to_string(std::stoul(packet) + 1);
        exchanges.OnDatagram(ipmsg::EncodeOnlySignedRefusal(refused), false, row.from, 10, Clock);
        EXPECT_TRUE(exchanges.TakeFinished().empty()) << row.name << ": ended before its wait";
        if (row.thenAcknowledged) {
            exchanges.OnDatagram("1:9:peer:host:33:" + packet, false, {0x0A000007, 2425}, 20, Clock);
        }
        exchanges.Due(3000, Clock + 3);
        const std::vector<Finished> finished = exchanges.TakeFinished();
        ASSERT_EQ(finished.size(), 1u) << row.name;
        EXPECT_EQ(finished[0].outcome.result, row.result) << row.name;
    }
}

// What each receiver mode shows and answers for the message signed, against
// the same message unsigned: alike, copy after copy.
TEST(SignedExchanges, EveryOtherClientTakesASignedMessageAsItTookTheUnsignedOne) {
    RecordingSigner signer;
    ipmsg::Message message;
    message.packet = 7001;
    message.user = u"admin";
    message.host = u"IT-01";
    message.text = u"Сервер 1С перезагрузится в 18:00.\r\nСохраните документы.";
    const std::string plain = ipmsg::EncodeSendMessage(message),
                      signed_ = ipmsg::EncodeSignedMessage(message, 0, Clock, 0x0A000007, signer);
    for (const char* mode : {"ipmsg-win", "iptux", "command-key", "ack", "ack-retry", "decoy", "silent"}) {
        auto before = receivers::MakeReceiver(mode, "peer"), after = receivers::MakeReceiver(mode, "peer");
        for (int copy = 0; copy < 3; ++copy) {
            const receivers::Taken a = before->Take(plain, {0x0A000001, 2425});
            const receivers::Taken b = after->Take(signed_, {0x0A000001, 2425});
            EXPECT_EQ(b.message, a.message) << mode;
            EXPECT_EQ(b.shown, a.shown) << mode << " copy " << copy;
            ASSERT_EQ(b.answers.size(), a.answers.size()) << mode;
            for (std::size_t i = 0; i < a.answers.size(); ++i) EXPECT_EQ(b.answers[i].datagram, a.answers[i].datagram);
        }
        EXPECT_EQ(receivers::SplitDatagram(signed_).text, receivers::SplitDatagram(plain).text);
    }
    // Netrecv refusing what no pinned key signed: a word for the signed message, nothing for the other.
    auto refusing = receivers::MakeReceiver("only-signed", "peer");
    const receivers::Taken refused = refusing->Take(signed_, {0x0A000001, 40000});
    EXPECT_FALSE(refused.shown);
    ASSERT_EQ(refused.answers.size(), 1u);
    EXPECT_TRUE(ipmsg::IsOnlySignedRefusal(refused.answers[0].datagram, 7001));
    EXPECT_EQ(refused.answers[0].port, 40000);
    EXPECT_TRUE(refusing->Take(plain, {0x0A000001, 40000}).answers.empty());
}

}  // namespace
