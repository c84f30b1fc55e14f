// What a receiver of ours takes in, how it reads the text, and how presence
// packets go out.
#include <gtest/gtest.h>

#include <string>

#include "ipmsg/ipmsg.h"
#include "ipmsg/parse.h"
#include "tests/support/iconv_code_page.h"

using namespace ipmsg;
using namespace std::string_literals;

namespace {

// A datagram and whether ParseDatagram takes it. Cases with a NUL inside need the s suffix, or the
// bytes after it would be lost.
struct Input {
    const char* name;
    std::string datagram;
    bool accepted;
};

class Acceptance : public ::testing::TestWithParam<Input> {};

// Checks only whether there is a result; how the fields are split is tested further down.
TEST_P(Acceptance, OnlyWellFormedDatagramsAreTaken) {
    EXPECT_EQ(ParseDatagram(GetParam().datagram).has_value(), GetParam().accepted);
}

// The version counts by its leading number, so " 01" and "1_iptux" pass while "11" does not. The
// packet number may have up to twenty digits, more than 64 bits can hold, but may not be empty,
// unlike in an acknowledgement, where the receiver's own number is not looked at. The command must
// be unsigned decimal within 32 bits. The header "1:7:u:h:32:" is 11 bytes long, so
// MaxAcceptedBytes - 11 letters reach the limit exactly and one more goes past it.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, Acceptance,
    ::testing::Values(
        Input{"netsend", "1:4242:ivanov:BUH-01:288:hi\0"s, true},
        Input{"iptux_version", "1_iptux 0.8.3:7:root:vm:288:hi\0"s, true},
        Input{"lbt_version", "1_lbt4_0#128#000C29D51B4E#0#0#0#4001#9:7:u:h:288:hi"s, true},
        Input{"atoi_reads_blanks_and_zeros", " 01:7:u:h:32:x", true},
        Input{"negative_number_as_printed", "1:-2085398699:u:h:288:x", true},
        Input{"twenty_digits", "1:99999999999999999999:u:h:288:x", true},
        Input{"no_extra_field_text", "1:7:u:h:288:", true},
        Input{"largest_command", "1:7:u:h:4294967295:", true},
        Input{"largest_datagram", "1:7:u:h:32:" + std::string(MaxAcceptedBytes - 11, 'a'), true},
        Input{"one_byte_too_long", "1:7:u:h:32:" + std::string(MaxAcceptedBytes - 10, 'a'), false},
        Input{"four_fields", "1:7:u:h:288", false},
        Input{"version_2", "2:7:u:h:288:x", false},
        Input{"version_11", "11:7:u:h:288:x", false},
        Input{"version_minus_1", "-1:7:u:h:288:x", false},
        Input{"version_text", "x1:7:u:h:288:x", false},
        Input{"empty_number", "1::u:h:288:x", false},
        Input{"twenty_one_digits", "1:999999999999999999999:u:h:288:x", false},
        Input{"number_with_text", "1:7a:u:h:288:x", false},
        Input{"sign_alone", "1:-:u:h:288:x", false},
        Input{"command_too_big", "1:7:u:h:4294967296:x", false},
        Input{"command_hex", "1:7:u:h:0x20:x", false},
        Input{"command_signed", "1:7:u:h:-32:x", false},
        Input{"command_empty", "1:7:u:h::x", false},
        Input{"empty", "", false},
        Input{"binary", "\xFF\xFE\x00:\x01:::::"s, false}),
    [](const ::testing::TestParamInfo<Input>& info) { return std::string(info.param.name); });

TEST(Parse, TheExtraFieldSplitsAtItsNuls) {
    // ParseDatagram's views point into the bytes, which stay here.
    const std::string paddedBytes = "1:7:u:h:288:text:with:colons\0\0\0\0"s;  // IP Messenger for Windows' padded resend
    // 16777217 is BrEntry with CapUtf8Opt, 1 + 16777216. The first NUL ends the nickname, the
    // second ends the group, and the UTF-8 section follows with its leading line feed.
    const std::string entryBytes = "1:7:u:h:16777217:nick\0grp\0\nUN:u\nNN:n"s;
    // Here the section comes straight after the first NUL. Its line feed tells it from a group,
    // which must then stay empty.
    const std::string noGroupBytes = "1:7:u:h:16777217:nick\0\nUN:u"s;
    const auto padded = ParseDatagram(paddedBytes);
    ASSERT_TRUE(padded);
    // The number stays text, as a sender may print it signed or too long for an integer.
    EXPECT_EQ(padded->packet, "7");
    EXPECT_EQ(padded->command, 288u);
    // Only the first five colons separate fields; later ones belong to the text. The padding NULs
    // must yield neither a group nor a section.
    EXPECT_EQ(padded->text, "text:with:colons");
    EXPECT_TRUE(padded->group.empty() && padded->section.empty());

    const auto entry = ParseDatagram(entryBytes);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->group, "grp");
    EXPECT_EQ(entry->section, "\nUN:u\nNN:n");
    const auto noGroup = ParseDatagram(noGroupBytes);
    ASSERT_TRUE(noGroup);
    EXPECT_TRUE(noGroup->group.empty());
    EXPECT_EQ(noGroup->section, "\nUN:u");
}

// Bytes as received, whether the packet carried the UTF-8 option, the iconv name of the receiver's
// code page, and the text that must come out.
struct Decoding {
    const char* name;
    std::string bytes;
    bool utf8Option;
    const char* codePage;
    std::u16string expected;
};

class Decodings : public ::testing::TestWithParam<Decoding> {};

TEST_P(Decodings, TextIsReadAsItsSenderMeantIt) {
    const testing_support::IconvCodePage legacy(GetParam().codePage);
    EXPECT_EQ(DecodeText(GetParam().bytes, GetParam().utf8Option, legacy), GetParam().expected);
}

// Without the option, bytes that form valid UTF-8 are still read as UTF-8, and only the others go
// through the code page: CF F0 cannot be UTF-8, so it is read as CP1251. With the option the code
// page is never a fallback. Each bad byte becomes one U+FFFD and reading goes on after it, so in
// "a\xFF\xD0z" the z survives the cut sequence before it.
INSTANTIATE_TEST_SUITE_P(
    Texts, Decodings,
    ::testing::Values(
        Decoding{"cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2", false, "CP1251", u"Привет"},
        Decoding{"cp932", "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD", false, "CP932", u"こんにちは"},
        Decoding{"utf8_flagged", "\xD0\x9F\xD1\x80\xD0\xB8", true, "CP1251", u"При"},
        Decoding{"utf8_unflagged_iptux", "\xD0\x9F\xD1\x80\xD0\xB8", false, "CP1251", u"При"},
        Decoding{"ascii", "plain", false, "CP1251", u"plain"},
        Decoding{"utf8_flagged_invalid", "a\xFF\xD0z", true, "CP1251", u"a\uFFFD\uFFFDz"},
        Decoding{"utf8_cut_short", "\xD0", true, "CP1251", u"\uFFFD"},
        Decoding{"overlong_utf8", "\xC0\xAF", true, "CP1251", u"\uFFFD\uFFFD"},
        Decoding{"cp1251_unmapped_byte", "a\x98z", false, "CP1251", u"a\uFFFDz"},
        Decoding{"cp932_cut_lead_byte", "a\x82", false, "CP932", u"a\uFFFD"}),
    [](const ::testing::TestParamInfo<Decoding>& info) { return std::string(info.param.name); });

TEST(Parse, TheUtf8SectionWinsOverTheHeader) {
    const testing_support::IconvCodePage cp1251("CP1251");
    // The header's user is question marks and its nickname is in CP1251; UN and NN replace both.
    // HN is empty and there is no GN line, so host and group keep their header values.
    const std::string bytes =
        "1:7:???:PC:16777217:\xC1\xF3\xF5\0group\0\nUN:\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81\nHN:\nNN:Nick\n"s;
    const auto entry = ParseDatagram(bytes);
    ASSERT_TRUE(entry);
    const Names names = DecodeNames(*entry, cp1251);
    EXPECT_EQ(names.user, u"Борис");
    EXPECT_EQ(names.host, u"PC");  // an empty line takes nothing away
    EXPECT_EQ(names.nickname, u"Nick");
    EXPECT_EQ(names.group, u"group");
}

TEST(Presence, LegacyNamesThenTheUtf8Section) {
    const testing_support::IconvCodePage cp1251("CP1251");
    Message sender;
    sender.packet = 5;
    sender.user = u"Борис";
    sender.host = u"PC:1";
    // Each name goes out twice, in the legacy code page and again in the section. The colon of
    // "PC:1" becomes a semicolon in both places, since it would otherwise split the header.
    const std::string datagram = EncodePresence(BrEntry | CapUtf8Opt, sender, {u"Боря", u"Бух"}, cp1251);
    EXPECT_EQ(datagram,
              "1:5:\xC1\xEE\xF0\xE8\xF1:PC;1:16777217:\xC1\xEE\xF0\xFF\0\xC1\xF3\xF5\0"
              "\nUN:\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81\nHN:PC;1\nNN:\xD0\x91\xD0\xBE\xD1\x80\xD1\x8F"
              "\nGN:\xD0\x91\xD1\x83\xD1\x85"s);
    // And it reads back as it was meant, by a receiver of ours.
    const auto parsed = ParseDatagram(datagram);
    ASSERT_TRUE(parsed);
    // CapUtf8Opt only announces what the sender can read. Utf8Opt would claim that the header is
    // UTF-8, and here it is CP1251.
    EXPECT_FALSE(parsed->Has(Utf8Opt));
    // CP1252 would turn the header's CP1251 bytes into other letters, so the right names can only
    // have come from the UTF-8 section.
    const Names names = DecodeNames(*parsed, testing_support::IconvCodePage("CP1252"));
    EXPECT_EQ(names.user, u"Борис");
    EXPECT_EQ(names.nickname, u"Боря");
    EXPECT_EQ(names.group, u"Бух");
}

TEST(Presence, RepliesCarryTheirExtraAsItIs) {
    Message sender;
    sender.packet = 9;
    sender.user = u"ivanov";
    sender.host = u"PC";
    // The command is RecvMsg alone, 33, with no SENDCHECKOPT added. A Cyrillic user adds the UTF-8
    // option, 33 + 8388608 = 8388641, though the extra is ASCII.
    EXPECT_EQ(EncodePacket(RecvMsg, sender, "-2085398699"), "1:9:ivanov:PC:33:-2085398699\0"s);
    sender.user = u"Иван";
    EXPECT_EQ(EncodePacket(RecvMsg, sender, "7"), "1:9:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD:PC:8388641:7\0"s);
}

}  // namespace
