// The signed form: what a signature covers, where it travels, how a
// receiver finds it and what it takes as a key or a fingerprint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipmsg/base64.h"
#include "ipmsg/ipmsg.h"
#include "ipmsg/key_file.h"
#include "ipmsg/parse.h"
#include "ipmsg/signature.h"
#include "tests/support/recording_signer.h"

using namespace ipmsg;
using receivers::RecordingSigner;
using receivers::SampleKey;
using namespace std::string_literals;

namespace {

// Members not set here keep their defaults. Packet, user and host also appear spelled out in the
// byte string that CoveredBytesFollowTheWordsNotTheirEncoding expects, so a change to them has to
// be made there too.
Message Sample(std::u16string text) {
    Message message;
    message.packet = 4242;
    message.user = u"ivanov";
    message.host = u"BUH-01";
    message.text = std::move(text);
    return message;
}

constexpr std::uint64_t SentAt = 1798000000;
constexpr std::uint32_t Recipient = 0x0A000007;  // 10.0.0.7

// Builds by hand the fields a receiver would check for a message sent with no extra options. The
// default command is 288: 32 for SendMsg plus 256 for SendCheckOpt.
SignedFields FieldsOf(const Message& message, std::uint32_t command = SendMsg | SendCheckOpt) {
    return {std::to_string(message.packet), message.user, message.host, command, SentAt, "10.0.0.7", message.text};
}

TEST(SignedMessage, OtherClientsSeeTheSameBytesUpToTheTextsNul) {
    for (const std::u16string& text : {std::u16string(u"Сервер перезагрузится в 18:00"), std::u16string(u"plain")}) {
        RecordingSigner signer;
        const std::string unsigned_ = EncodeSendMessage(Sample(text));
        const std::string signed_ = EncodeSignedMessage(Sample(text), 0, SentAt, Recipient, signer);
        // Has to be an ASSERT, because the next line cuts at unsigned_.size() and substr throws if
        // the signed datagram is shorter. The compared prefix takes in the NUL that ends the text;
        // the signature line starts right after it.
        ASSERT_EQ(signed_.substr(0, unsigned_.size()), unsigned_);
        const std::string line = signed_.substr(unsigned_.size());
        EXPECT_EQ(line.substr(0, SignatureTag.size()), SignatureTag);
        // The loop below skips one byte at each end of the line, the tag's leading LF and this
        // closing NUL, since neither is printable.
        EXPECT_EQ(line.back(), '\0');
        // One NUL ends the line; the rest is printable ASCII, which keeps a
        // UTF-8 datagram valid UTF-8.
        for (char c : line.substr(1, line.size() - 2)) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
    }
}

TEST(SignedMessage, TheReceiverFindsWhatWasSignedAndBuildsTheSameCoveredBytes) {
    RecordingSigner signer;
    Message message = Sample(u"Да\r\nнет");
    message.user = u"Иванов:И.И.";  // ':' travels as ';', and is covered as it travels
    const std::string datagram = EncodeSignedMessage(message, NoAddListOpt, SentAt, Recipient, signer);
    const auto block = FindSignature(datagram);
    // The block is dereferenced from here on, so a missing one must stop the test.
    ASSERT_TRUE(block);
    EXPECT_EQ(block->sentAt, SentAt);
    EXPECT_EQ(block->recipient, "10.0.0.7");
    EXPECT_EQ(block->publicKey, SampleKey());
    ASSERT_EQ(signer.covered_.size(), 1u);
    // The signature expected from RecordingSigner is the covered bytes, padded with '#' and cut to
    // SignatureBytes. Equality therefore shows that the line carries the signer's own answer
    // unchanged.
    EXPECT_EQ(block->signature, (signer.covered_[0] + std::string(SignatureBytes, '#')).substr(0, SignatureBytes));

    // As the receiver decodes it: UTF-8 with its option, LF breaks.
    SignedFields received;
    // The fields are typed in as decoded values, not copied from message: the user has ';' for ':'
    // and the text has LF where the sender had CR LF. Equal covered bytes then show that both ends
    // reach the same string independently.
    received.packet = "4242";
    received.user = u"Иванов;И.И.";
    received.host = u"BUH-01";
    // The caller passed just NoAddListOpt; the message command and SendCheckOpt are the encoder's
    // addition. Utf8Opt arrives as well but does not alter the covered bytes, as the next test
    // shows.
    received.command = SendMsg | SendCheckOpt | NoAddListOpt | Utf8Opt;
    received.sentAt = block->sentAt;
    received.recipient = block->recipient;
    received.text = u"Да\nнет";
    EXPECT_EQ(CoveredBytes(received), signer.covered_[0]);
}

TEST(SignedMessage, CoveredBytesFollowTheWordsNotTheirEncoding) {
    const SignedFields sent = FieldsOf(Sample(u"Да\nнет"));
    SignedFields crlf = sent;
    crlf.text = u"Да\r\nнет";
    SignedFields utf8 = sent;  // the same words that came as UTF-8, not as Windows-1251
    utf8.command |= Utf8Opt;
    EXPECT_EQ(CoveredBytes(crlf), CoveredBytes(sent));
    EXPECT_EQ(CoveredBytes(utf8), CoveredBytes(sent));
    // After a fixed first line, each field is its length in bytes, a colon, the value and LF. The
    // text is counted in UTF-8: two letters, one LF and three letters make 4 + 1 + 6 = 11.
    EXPECT_EQ(CoveredBytes(sent),
              "Tavrix signed message 1\n4:4242\n6:ivanov\n6:BUH-01\n3:288\n10:1798000000\n8:10.0.0.7\n"
              "11:\xD0\x94\xD0\xB0\n\xD0\xBD\xD0\xB5\xD1\x82\n");
}

TEST(SignedMessage, EveryCoveredFieldChangesTheCoveredBytes) {
    const SignedFields sent = FieldsOf(Sample(u"Отчёт до пятницы"));
    const std::string covered = CoveredBytes(sent);
    struct Change {
        const char* name;
        void (*apply)(SignedFields&);
    };
    // The token row keeps the packet's number and changes its spelling, so the packet is covered
    // as text. In the text row the capital and small letters differ in UTF-8 only in their second
    // byte, 0x9E against 0xBE.
    const Change changes[] = {
        {"packet", [](SignedFields& f) { f.packet = "4243"; }},
        {"packet's token", [](SignedFields& f) { f.packet = "04242"; }},
        {"user", [](SignedFields& f) { f.user = u"petrov"; }},
        {"host", [](SignedFields& f) { f.host = u"BUH-02"; }},
        {"an option", [](SignedFields& f) { f.command |= SecretOpt; }},
        {"time", [](SignedFields& f) { f.sentAt += 1; }},
        {"recipient", [](SignedFields& f) { f.recipient = "10.0.0.8"; }},
        {"text by one byte", [](SignedFields& f) { f.text[0] = u'о'; }},
        {"a byte moved from user to host",
         [](SignedFields& f) {
             // Joined without lengths, ivano and vBUH-01 give the same ivanovBUH-01 as the
             // original pair. The length prefixes, 5 and 7 instead of 6 and 6, are what tells them
             // apart.
             f.user = u"ivano";
             f.host = u"vBUH-01";
         }},
    };
    for (const Change& change : changes) {
        // Each change starts from a fresh copy, so one row cannot hide behind the difference left
        // by another.
        SignedFields changed = sent;
        change.apply(changed);
        EXPECT_NE(CoveredBytes(changed), covered) << change.name;
    }
}

// The two failures end differently: without a signature the plain message is sent, but a signature
// line that does not fit gives an empty result, not an unsigned datagram.
TEST(SignedMessage, UnsignedWhenTheSignerHasNoneAndEmptyWhenItWouldNotFit) {
    RecordingSigner signer;
    signer.refuse = true;
    EXPECT_EQ(EncodeSignedMessage(Sample(u"x"), 0, SentAt, Recipient, signer), EncodeSendMessage(Sample(u"x")));
    RecordingSigner fits;
    const std::u16string longest(3800, u'я');  // 7,600 bytes of text leave no room for the line
    // Shows that the text can be sent by itself, so the empty result below is due to the signature
    // line.
    EXPECT_FALSE(EncodeSendMessage(Sample(longest)).empty());
    EXPECT_TRUE(EncodeSignedMessage(Sample(longest), 0, SentAt, Recipient, fits).empty());
}

// The longest message Tavrix lets through (128 characters, here all
// Cyrillic, two bytes each) under the longest names: one Ethernet frame
// (1,472 bytes of UDP payload), far below the 8,192 bytes iptux reads
// (MAX_UDPLEN) and IP Messenger for Windows' 32 KB (MAX_UDPBUF).
TEST(SignedMessage, TheLongestCyrillicMessageFitsOneFrame) {
    RecordingSigner signer;
    // The text takes 128 * 2 = 256 bytes and the two names 2 * 60 * 2 = 240, which leaves 976 of
    // the 1,472 for the other fields and the signature line.
    Message message = Sample(std::u16string(128, u'Щ'));
    message.user = std::u16string(60, u'Ж');
    message.host = std::u16string(60, u'Ю');
    const std::string datagram = EncodeSignedMessage(message, NoAddListOpt, SentAt, 0xFFFFFFFF, signer);
    // Without this check an empty or unsigned datagram would pass the size test below.
    ASSERT_TRUE(FindSignature(datagram));
    EXPECT_LE(datagram.size(), 1472u);
}

TEST(SignedMessage, FindsOnlyALineInShapeAndInItsBounds) {
    RecordingSigner signer;
    const std::string good = EncodeSignedMessage(Sample(u"x"), 0, SentAt, Recipient, signer);
    const std::size_t line = good.find('\0') + 1;
    const std::string head = good.substr(0, line);
    const std::string key = Base64(SampleKey()), signature = Base64(std::string(SignatureBytes, 's'));
    // The s suffix keeps the NUL as a one-byte string; a plain "\0" literal would append nothing
    // and leave the line without its end.
    auto withLine = [&](const std::string& text) { return head + text + "\0"s; };
    std::string shortKey = SampleKey();
    // The bit count is stored low byte first, so 0 and 4 read as 0x0400. The blob keeps its
    // length, leaving the stated size as the thing to refuse.
    shortKey[12] = 0;  // 1,024 bits: 0x400
    shortKey[13] = 4;
    // Most rows spoil one part of a line that is otherwise accepted. The twenty-digit time still
    // fits an unsigned 64-bit number, so an overflow check alone would not refuse it. Cutting four
    // characters off the signature removes a whole Base64 group, so what remains decodes but is
    // too short.
    const std::string rows[] = {
        withLine("\nTavrixSign:2:1798000000:10.0.0.7:" + key + ":" + signature),  // a later version
        withLine("\nTavrixSign:1:1798000000:10.0.0.7:" + key),                    // no signature
        withLine("\nTavrixSign:1:1798000000:10.0.0.7:" + key + ":" + signature + ":x"),
        withLine("\nTavrixSign:1::10.0.0.7:" + key + ":" + signature),
        withLine("\nTavrixSign:1:12345678901234567890:10.0.0.7:" + key + ":" + signature),
        withLine("\nTavrixSign:1:1798000000:010.0.0.7:" + key + ":" + signature),
        withLine("\nTavrixSign:1:1798000000:10.0.0.256:" + key + ":" + signature),
        withLine("\nTavrixSign:1:1798000000:10.0.0:" + key + ":" + signature),
        withLine("\nTavrixSign:1:1798000000:BUH-01:" + key + ":" + signature),
        withLine("\nTavrixSign:1:1798000000:10.0.0.7:" + Base64(shortKey) + ":" + signature),
        withLine("\nTavrixSign:1:1798000000:10.0.0.7:" + key + ":" + Base64(std::string(SignatureBytes - 1, 's'))),
        withLine("\nTavrixSign:1:1798000000:10.0.0.7:" + key + ":" + signature.substr(0, signature.size() - 4)),
        withLine("\nTavrixSign:1:1798000000:10.0.0.7:" + key + ":" + "!" + signature.substr(1)),
        withLine("TavrixSign:1:1798000000:10.0.0.7:" + key + ":" + signature),  // not a line of its own
        "1:4242:ivanov:BUH-01:33:4242\0"s + good.substr(line),                  // not a message
        good.substr(0, line - 1) + good.substr(line),                           // the text runs into it
        good + std::string(MaxAcceptedBytes, 'x'),                              // too long to take
    };
    ASSERT_TRUE(FindSignature(good));
    // A hand-built line with a signature of plain 's' bytes is found: FindSignature judges shape
    // and leaves verification to others. It also proves that the rows fail by their own defect and
    // not by the way withLine builds them.
    ASSERT_TRUE(FindSignature(withLine("\nTavrixSign:1:1798000000:10.0.0.7:" + key + ":" + signature)));
    for (const std::string& row : rows) EXPECT_FALSE(FindSignature(row)) << row.substr(line, 48);
}

TEST(SignedMessage, AFingerprintIsTheDigestsFirstSixteenBytesInGroupsOfFour) {
    // Eighteen bytes go in and the two trailing 0xFF must not show up in the result, which has
    // eight groups of two bytes.
    const std::string digest = "\x3F\x2A\x9C\x01\x77\xB0\xE4\xD2\x0A\x5C\x19\xF8\x6B\x3E\x0D\x47\xFF\xFF"s;
    EXPECT_EQ(Fingerprint(digest), u"3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D47");
}

TEST(SignedMessage, Base64RoundTripsAndRefusesWhatItDidNotWrite) {
    // The last sample needs the s suffix: cut at its NUL it would be the single byte 0xFF and
    // encode as /w==.
    const std::string samples[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xFF\x00\x80"s};
    const std::string expected[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy", "/wCA"};
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        EXPECT_EQ(Base64(samples[i]), expected[i]);
        EXPECT_EQ(FromBase64(expected[i]), samples[i]);
    }
    // "Zh==" and "Zm9=" have non-zero bits left over under the padding. A lenient decoder would
    // read "Zh==" as "f", giving one value two spellings.
    for (const char* text : {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zg==Zg==", "Zm 9", "Zm9v\n"}) {
        EXPECT_FALSE(FromBase64(text)) << text;
    }
}

// A key file as /key writes it and as an administrator's editor may leave
// it: another line break, a byte order mark, blanks, more comments.
TEST(KeyFile, ReadsBackTheKeyWhateverTheEditorDidToTheComments) {
    const std::string key = SampleKey();
    const std::string written = KeyFileText("Открытый ключ подписи Netsend\nОтпечаток: 3F2A 9C01", key);
    // The comment mark comes first, followed by the Cyrillic capital in UTF-8, so the file is
    // written without a byte order mark.
    EXPECT_EQ(written.substr(0, 4), "; \xD0\x9E");
    const std::string line = Base64(key);
    const std::string files[] = {
        written,
        "\xEF\xBB\xBF" + written,
        "; comment\n\n  " + line + "  \n; trailing comment\n",
        line,
    };
    for (const std::string& file : files) EXPECT_EQ(ReadKeyFile(file), key) << file.substr(0, 20);
    // Two keys are refused even when they are identical, and the oversized file is refused
    // although a good key stands at its end.
    const std::string refused[] = {
        "",
        "; only comments\r\n",
        line + "\r\n" + line + "\r\n",  // two keys: which one?
        line.substr(1),
        "; " + std::string(MaxKeyFileBytes, 'x') + "\r\n" + line,
    };
    for (const std::string& file : refused) EXPECT_FALSE(ReadKeyFile(file)) << file.substr(0, 20);
}

}  // namespace
