// IP Messenger: the datagram we send, the answers we take as delivery, and
// the exchange (copies, bound, who may answer) against a stand-in socket on
// a clock of its own.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "netsend/ipmsg.h"

using namespace netsend;
using namespace netsend::ipmsg;
using namespace std::string_literals;

namespace {

// Pins the bytes of an outgoing message, then the reading of replies, then the timed loop that
// joins the two. Sample gives its messages the packet number 4242, and the reply table and Ack
// repeat it, so changing it in one place breaks the others. The exchange tests queue replies in
// FakeChannel before calling Exchange, which sends and waits through that channel. No real time
// passes, so clock readings can be compared exactly.
Message Sample(std::u16string text) {
    Message message;
    message.packet = 4242;
    message.user = u"ivanov";
    message.host = u"BUH-01";
    message.text = std::move(text);
    return message;
}

TEST(IpmsgEncoding, AsciiTravelsAsItIs) {
    EXPECT_EQ(EncodeSendMessage(Sample(u"Hello: a/b \"c\"\r\nd"), false),
              "1:4242:ivanov:BUH-01:288:Hello: a/b \"c\"\r\nd\0"s);  // 288 = SENDMSG | SENDCHECKOPT
    EXPECT_EQ(EncodeSendMessage(Sample(u"x"), true), "1:4242:ivanov:BUH-01:16672:x\0"s);  // | RETRYOPT
    EXPECT_EQ(EncodeSendMessage(Sample(u""), false), "1:4242:ivanov:BUH-01:288:\0"s);
}

TEST(IpmsgEncoding, AnythingElseTravelsAsUtf8WithItsOption) {
    // 8388896 = SENDMSG | SENDCHECKOPT | UTF8OPT
    EXPECT_EQ(EncodeSendMessage(Sample(u"Привет"), false),
              "1:4242:ivanov:BUH-01:8388896:\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\0"s);
    // The text is plain ASCII here: one name outside ASCII is enough to switch the datagram to
    // UTF-8 and set the option.
    Message cyrillicName = Sample(u"hi");
    cyrillicName.user = u"Бух";
    EXPECT_EQ(EncodeSendMessage(cyrillicName, false), "1:4242:\xD0\x91\xD1\x83\xD1\x85:BUH-01:8388896:hi\0"s);
    // This character is two UTF-16 units, and the pair has to become one four-byte sequence.
    EXPECT_EQ(EncodeSendMessage(Sample(u"\U0001F600"), false), "1:4242:ivanov:BUH-01:8388896:\xF0\x9F\x98\x80\0"s);
}

TEST(IpmsgEncoding, NamesCannotBreakTheirFields) {
    Message message = Sample(std::u16string(u"a\0b", 3));
    // The length is passed because the literal holds a NUL. Of its seven units the colon becomes a
    // semicolon and the NUL, CR and LF are dropped, leaving a;bc. A colon left in would shift the
    // fields after it. In the text, a NUL becomes a space instead.
    message.user = std::u16string(u"a:b\0c\r\n", 7);
    message.host = u"::";
    EXPECT_EQ(EncodeSendMessage(message, false), "1:4242:a;bc:;;:288:a b\0"s);
    EXPECT_EQ(FieldName(std::u16string(200, u'я'), true).size(), MaxNameBytes);  // cut between characters
}

TEST(IpmsgEncoding, RefusesWhatDoesNotFitOneDatagram) {
    EXPECT_FALSE(EncodeSendMessage(Sample(std::u16string(4000, u'я')), false).empty());
    // The text alone fills the limit, so the header and the closing NUL push it over. Refusal is
    // an empty string, which cannot be mistaken for a message because even an empty text yields a
    // header.
    EXPECT_TRUE(EncodeSendMessage(Sample(std::u16string(MaxDatagramBytes, u'a')), false).empty());
}

TEST(IpmsgPacketNumber, DiffersBetweenCopiesStartedTogetherAndIsNeverZero) {
    const std::uint64_t now = 1766200000;
    EXPECT_NE(MakePacketNumber(now, 0x104), MakePacketNumber(now, 0x108));
    EXPECT_NE(MakePacketNumber(now, 0x104), MakePacketNumber(now + 1, 0x104));
    // Even the largest second argument must leave the top bit clear.
    EXPECT_LT(MakePacketNumber(now, 0xFFFFFFFF), 0x80000000u);
    EXPECT_NE(MakePacketNumber(0x40000, 0), 0u);
}

struct Answer {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::string datagram;
    bool counts;
};

class Acknowledgements : public ::testing::TestWithParam<Answer> {};

TEST_P(Acknowledgements, OnlyRecvMsgWithOurNumberCounts) {
    EXPECT_EQ(IsAcknowledgement(GetParam().datagram, 4242), GetParam().counts);
}

// The low byte of the command decides: 289 is 256 + 33 and counts, 288 leaves 32, and 8448 is 33
// shifted up a byte with a low byte of 0. The overflow row is 4294967296 + 4242, which would pass
// as 4242 if the number wrapped at 32 bits. A NUL ends the number, so what trails it is ignored
// unless the whole datagram is oversize.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, Acknowledgements,
    ::testing::Values(
        Answer{"plain", "1:77:bob:pc:33:4242", true},
        Answer{"iptux", "1_iptux 0.8.3:4:root:vm:289:4242\0"s, true},
        Answer{"options_set", "1:77:bob:pc:8388897:4242\0trailing"s, true},
        Answer{"wrong_number", "1:77:bob:pc:33:4243", false},
        Answer{"number_prefix", "1:77:bob:pc:33:42420", false},
        Answer{"number_with_text", "1:77:bob:pc:33:4242x", false},
        Answer{"number_after_space", "1:77:bob:pc:33: 4242", false},
        Answer{"empty_number", "1:77:bob:pc:33:", false},
        Answer{"number_overflow", "1:77:bob:pc:33:4294971538", false},
        Answer{"sendmsg_not_recvmsg", "1:77:bob:pc:288:4242", false},
        Answer{"readmsg", "1:77:bob:pc:48:4242", false},
        Answer{"mode_in_high_bits_only", "1:77:bob:pc:8448:4242", false},
        Answer{"command_hex", "1:77:bob:pc:0x21:4242", false},
        Answer{"version_2", "2:77:bob:pc:33:4242", false},
        Answer{"version_10", "10:77:bob:pc:33:4242", false},
        Answer{"no_packet", "1::bob:pc:33:4242", false},
        Answer{"too_few_fields", "1:77:bob:33:4242", false},
        Answer{"empty", "", false},
        Answer{"garbage", "\xFF\xFE\x00\x01:::::"s, false},
        Answer{"oversize", "1:77:bob:pc:33:4242\0"s + std::string(MaxDatagramBytes, 'x'), false}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

// A socket that records what is sent and hands out scripted datagrams, each
// at its moment on a clock that only the waits move.
class FakeChannel final : public Channel {
public:
    struct Incoming {
        // A moment on the fake clock, not a delay. Only the front of the queue is looked at, so
        // entries must be queued in rising order.
        std::uint64_t at;
        std::string datagram;
        Endpoint from;
        bool truncated = false;
    };
    std::deque<Incoming> incoming;
    std::vector<std::pair<std::uint64_t, std::string>> sent;
    std::uint32_t sendError = 0;
    std::uint64_t now = 1000;

    std::uint32_t Send(std::string_view datagram) override {
        // A failing send leaves no record, so the sent list holds successful copies only.
        if (sendError != 0) return sendError;
        sent.emplace_back(now, std::string(datagram));
        return 0;
    }
    Wait Receive(std::string& datagram, bool& truncated, Endpoint& from, std::uint32_t waitMs,
                 std::uint32_t&) override {
        if (!incoming.empty() && incoming.front().at <= now + waitMs) {
            // The clock never runs backwards: a datagram already due is handed over without any
            // time passing.
            now = std::max(now, incoming.front().at);
            datagram = incoming.front().datagram;
            from = incoming.front().from;
            truncated = incoming.front().truncated;
            incoming.pop_front();
            return Wait::Datagram;
        }
        // A timeout uses up the whole wait; without this step a loop that watches the clock would
        // never reach its bound.
        now += waitMs;
        return Wait::Timeout;
    }
    std::uint64_t NowMs() override { return now; }
};

const Endpoint Peer{0x0A4D0101, 2425};
const std::string Ack = "1:9:bob:pc:33:4242";

TEST(IpmsgExchange, AnAcknowledgementEndsItAtOnce) {
    FakeChannel channel;
    channel.incoming.push_back({1010, Ack, Peer});
    const ExchangeOutcome outcome = Exchange(channel, Peer, Sample(u"hi"), 4, 2000);
    EXPECT_EQ(outcome.result, ExchangeResult::Acknowledged);
    // Four copies over 2000 ms are 500 ms apart, so the answer at 1010 comes before the second
    // copy is due at 1500.
    ASSERT_EQ(channel.sent.size(), 1u);
    EXPECT_EQ(channel.now, 1010u);
}

TEST(IpmsgExchange, SendsCopiesEvenlyThenGivesUpAtTheBound) {
    FakeChannel channel;
    const ExchangeOutcome outcome = Exchange(channel, Peer, Sample(u"hi"), 4, 2000);
    EXPECT_EQ(outcome.result, ExchangeResult::NoAnswer);
    EXPECT_EQ(outcome.copiesSent, 4u);
    ASSERT_EQ(channel.sent.size(), 4u);
    // Copies leave at 1000, 1500, 2000 and 2500, and the last one also gets its 500 ms of waiting,
    // up to 3000.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(channel.sent[i].first, 1000 + 500 * i);
    EXPECT_EQ(channel.sent[0].second, EncodeSendMessage(Sample(u"hi"), false));
    EXPECT_EQ(channel.sent[3].second, EncodeSendMessage(Sample(u"hi"), true));
    EXPECT_EQ(channel.now, 3000u);
}

TEST(IpmsgExchange, AnswerToALaterCopyCounts) {
    FakeChannel channel;
    // Falls between the fourth copy at 2500 and the bound at 3000.
    channel.incoming.push_back({2600, Ack, Peer});
    const ExchangeOutcome outcome = Exchange(channel, Peer, Sample(u"hi"), 4, 2000);
    EXPECT_EQ(outcome.result, ExchangeResult::Acknowledged);
    EXPECT_EQ(outcome.copiesSent, 4u);
}

TEST(IpmsgExchange, IgnoresWhatIsNotOurAcknowledgementFromThePeer) {
    FakeChannel channel;
    const Endpoint otherHost{0x0A4D0102, 2425};
    const Endpoint otherPort{Peer.address, 2426};
    // Each queued datagram is wrong in one respect only: address, port, number, command, or the
    // truncated flag.
    channel.incoming.push_back({1001, Ack, otherHost});
    channel.incoming.push_back({1002, Ack, otherPort});
    channel.incoming.push_back({1003, "1:9:bob:pc:33:4243", Peer});
    channel.incoming.push_back({1004, "1:9:bob:pc:3:bob", Peer});  // an ANSENTRY
    channel.incoming.push_back({1005, Ack, Peer, true});          // cut short: never trusted
    const ExchangeOutcome outcome = Exchange(channel, Peer, Sample(u"hi"), 2, 1000);
    EXPECT_EQ(outcome.result, ExchangeResult::NoAnswer);
    EXPECT_EQ(channel.now, 2000u);
}

TEST(IpmsgExchange, AFloodDoesNotStretchTheBound) {
    FakeChannel channel;
    // One datagram per millisecond, 4000 in all, running well past the bound at 2500. An exchange
    // that began its wait afresh after each one would overrun it.
    for (std::uint64_t at = 1000; at < 5000; at += 1) channel.incoming.push_back({at, "junk", Peer});
    const ExchangeOutcome outcome = Exchange(channel, Peer, Sample(u"hi"), 3, 1500);
    EXPECT_EQ(outcome.result, ExchangeResult::NoAnswer);
    EXPECT_EQ(outcome.copiesSent, 3u);
    EXPECT_LE(channel.now, 2500u);
}

TEST(IpmsgExchange, ReportsASendErrorAndAnOverlongMessage) {
    FakeChannel channel;
    channel.sendError = 10065;
    const ExchangeOutcome failed = Exchange(channel, Peer, Sample(u"hi"), 4, 2000);
    EXPECT_EQ(failed.result, ExchangeResult::SendFailed);
    EXPECT_EQ(failed.error, 10065u);

    // Its sends would succeed, so the result below can come only from the length check, which has
    // to act before the first send.
    FakeChannel unused;
    EXPECT_EQ(Exchange(unused, Peer, Sample(std::u16string(MaxDatagramBytes, u'a')), 4, 2000).result,
              ExchangeResult::TooLong);
    EXPECT_TRUE(unused.sent.empty());
}

}  // namespace
