// IP Messenger: the datagrams we send and the answers we take as delivery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipmsg/ipmsg.h"

using namespace ipmsg;
using namespace std::string_literals;

namespace {

// Fills the header with fixed names, so an expected datagram opens with "1:4242:ivanov:BUH-01:"
// and only the command and the text differ from case to case. A test that needs other names
// changes them on the returned copy.
Message Sample(std::u16string text) {
    Message message;
    message.packet = 4242;
    message.user = u"ivanov";
    message.host = u"BUH-01";
    message.text = std::move(text);
    return message;
}

// The expected strings carry the s suffix because the closing NUL is part of the datagram: as a
// plain literal the comparison would stop in front of it. Colons and quotes in the text need no
// escape, the text being the last field.
TEST(IpmsgEncoding, AsciiTravelsAsItIs) {
    EXPECT_EQ(EncodeSendMessage(Sample(u"Hello: a/b \"c\"")),
              "1:4242:ivanov:BUH-01:288:Hello: a/b \"c\"\0"s);  // 288 = SENDMSG | SENDCHECKOPT
    // The extra option is added to the usual ones: 288 + 524288 = 524576.
    EXPECT_EQ(EncodeSendMessage(Sample(u"x"), NoAddListOpt), "1:4242:ivanov:BUH-01:524576:x\0"s);
    // An empty text still gives a whole datagram. An empty result is kept for refusal, so the two
    // must not be confused.
    EXPECT_EQ(EncodeSendMessage(Sample(u"")), "1:4242:ivanov:BUH-01:288:\0"s);
}

TEST(IpmsgEncoding, AnythingElseTravelsAsUtf8WithItsOption) {
    // 8388896 = SENDMSG | SENDCHECKOPT | UTF8OPT
    EXPECT_EQ(EncodeSendMessage(Sample(u"Привет")),
              "1:4242:ivanov:BUH-01:8388896:\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\0"s);
    // One name outside ASCII is enough to set the option, even with a text of plain ASCII, since
    // the option speaks for the whole packet: 288 + 8388608 = 8388896.
    Message cyrillicName = Sample(u"hi");
    cyrillicName.user = u"Бух";
    EXPECT_EQ(EncodeSendMessage(cyrillicName), "1:4242:\xD0\x91\xD1\x83\xD1\x85:BUH-01:8388896:hi\0"s);
    // The two UTF-16 surrogates must be joined into one four-byte sequence, not encoded one by
    // one.
    EXPECT_EQ(EncodeSendMessage(Sample(u"\U0001F600")), "1:4242:ivanov:BUH-01:8388896:\xF0\x9F\x98\x80\0"s);
}

TEST(IpmsgEncoding, LineBreaksTravelAsLineFeeds) {
    // CR LF counts as one break and a lone CR as another, so "d\r\n\r\ne" keeps its blank line as
    // two line feeds.
    EXPECT_EQ(EncodeSendMessage(Sample(u"a\r\nb\nc\rd\r\n\r\ne")), "1:4242:ivanov:BUH-01:288:a\nb\nc\nd\n\ne\0"s);
    EXPECT_EQ(EncodeSendMessage(Sample(u"Да\r\nнет")),
              "1:4242:ivanov:BUH-01:8388896:\xD0\x94\xD0\xB0\n\xD0\xBD\xD0\xB5\xD1\x82\0"s);
}

TEST(IpmsgEncoding, NamesCannotBreakTheirFields) {
    // The explicit lengths here and below keep the embedded NUL, at which a bare literal would
    // end. In the text a NUL becomes a space; in a name it is dropped along with CR and LF, and a
    // colon becomes a semicolon, so "a:b\0c\r\n" goes out as "a;bc".
    Message message = Sample(std::u16string(u"a\0b", 3));
    message.user = std::u16string(u"a:b\0c\r\n", 7);
    message.host = u"::";
    EXPECT_EQ(EncodeSendMessage(message), "1:4242:a;bc:;;:288:a b\0"s);
    EXPECT_EQ(FieldName(std::u16string(200, u'я'), true).size(), MaxNameBytes);  // cut between characters
}

TEST(IpmsgEncoding, RefusesWhatDoesNotFitOneDatagram) {
    // 4000 Cyrillic letters are 8000 bytes of UTF-8 and still fit. Below, the text alone fills the
    // limit, so the header pushes it over, and the result is empty, not cut short.
    EXPECT_FALSE(EncodeSendMessage(Sample(std::u16string(4000, u'я'))).empty());
    EXPECT_TRUE(EncodeSendMessage(Sample(std::u16string(MaxDatagramBytes, u'a'))).empty());
}

// One answer and whether it counts as delivery of our message number `packet`. The name becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
struct Answer {
    const char* name;
    std::string datagram;
    bool counts;
    std::uint32_t packet = 4242;
};

class Acknowledgements : public ::testing::TestWithParam<Answer> {};

TEST_P(Acknowledgements, OnlyRecvMsgWithOurNumberCounts) {
    EXPECT_EQ(IsAcknowledgement(GetParam().datagram, GetParam().packet), GetParam().counts);
}

// The low byte of the command decides: 33, 289 and 8388897 all end in 0x21, while 8448 is 0x2100
// and has it one byte too high. A negative number is read modulo 2^32, so -2085398699 stands for
// 4294967296 - 2085398699 = 2209568597. Range is checked before any wrapping: 4294971538 is 2^32 +
// 4242 and -2147483649 would wrap to 2147483647, yet neither counts.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, Acknowledgements,
    ::testing::Values(
        Answer{"plain", "1:77:bob:pc:33:4242", true},
        Answer{"iptux", "1_iptux 0.8.3:4:root:vm:289:4242\0"s, true},
        Answer{"options_set", "1:77:bob:pc:8388897:4242\0trailing"s, true},
        // IP Messenger for Windows prints the number back with "%d".
        Answer{"printed_signed", "1:77:bob:pc:33:-2085398699", true, 2209568597u},
        Answer{"printed_unsigned", "1:77:bob:pc:33:2209568597", true, 2209568597u},
        Answer{"int_min", "1:77:bob:pc:33:-2147483648", true, 0x80000000u},
        Answer{"minus_one", "1:77:bob:pc:33:-1", true, 0xFFFFFFFFu},
        Answer{"plus_sign", "1:77:bob:pc:33:+4242", true},
        Answer{"signed_other_number", "1:77:bob:pc:33:-4242", false},
        Answer{"below_int_min", "1:77:bob:pc:33:-2147483649", false, 2147483647u},
        Answer{"sign_alone", "1:77:bob:pc:33:-", false},
        Answer{"two_signs", "1:77:bob:pc:33:--4242", false},
        // The receiver's own number is not ours to judge.
        Answer{"no_packet_of_its_own", "1::bob:pc:33:4242", true},
        Answer{"its_packet_not_a_number", "1:x-7:bob:pc:33:4242", true},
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
        Answer{"too_few_fields", "1:77:bob:33:4242", false},
        Answer{"empty", "", false},
        Answer{"garbage", "\xFF\xFE\x00\x01:::::"s, false},
        Answer{"oversize", "1:77:bob:pc:33:4242\0"s + std::string(MaxDatagramBytes, 'x'), false}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

}  // namespace
