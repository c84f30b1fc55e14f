// The message rule, its refusal text and the delivery command line.
// This file is compiled with -fexec-charset=CP1251: every Cyrillic literal
// below is Windows-1251 bytes, one byte per letter, exactly as the program
// builds its own texts.
#include "dispatch/core/message_rules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

unsigned char ByteAt(std::string_view text, std::size_t index) {
    return static_cast<unsigned char>(text.at(index));
}

// ---------------------------------------------------------------------------
// Length rule

TEST(MessageFits, CountsBytesAsGivenBeforeAnyTrimming) {
    struct Case {
        const char* what;
        std::string text;
        bool fits;
    };
    const Case cases[] = {
        {"empty text", "", true},
        {"127 letters", std::string(127, 'x'), true},
        {"exactly 128", std::string(128, 'x'), true},
        {"129", std::string(129, 'x'), false},
        {"127 letters + CR LF is 129", std::string(127, 'x') + "\r\n", false},
        {"126 letters + CR LF is 128", std::string(126, 'x') + "\r\n", true},
        {"127 letters + two trailing spaces", std::string(127, 'x') + "  ", false},
        {"two leading spaces + 127 letters", "  " + std::string(127, 'x'), false},
        {"129 spaces only", std::string(129, ' '), false},
        {"128 spaces only", std::string(128, ' '), true},
        {"128 Cyrillic letters, one byte each", std::string(128, '\xC4'), true},
        {"129 Cyrillic letters", std::string(129, '\xC4'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageFits(c.text), c.fits) << "length " << c.text.size();
    }
}

TEST(MessageFits, CyrillicLiteralCountsOneBytePerLetter) {
    // "Привет" is six letters; in Windows-1251 that is six bytes, so the limit
    // is not reached sooner for Russian text than for Latin.
    const std::string word = "Привет";
    ASSERT_EQ(word.size(), 6u);
    std::string text;
    while (text.size() + word.size() <= MaxMessageLength) text += word;
    text += std::string(MaxMessageLength - text.size(), '\xEF');  // "п"
    ASSERT_EQ(text.size(), 128u);
    EXPECT_TRUE(MessageFits(text));
    EXPECT_FALSE(MessageFits(text + "ю"));
}

// ---------------------------------------------------------------------------
// Refusal text

TEST(OverlongMessageText, MatchesTheShownTextFor129) {
    const std::string text = OverlongMessageText(129);
    EXPECT_EQ(text, "Длина сообщения -  129 . Сократите текст .");

    // The same check on the bytes, so that a change of the charset or of the
    // spacing cannot hide behind a literal compiled the same wrong way.
    ASSERT_EQ(text.size(), 42u);
    EXPECT_EQ(ByteAt(text, 0), 0xC4);   // Д
    EXPECT_EQ(ByteAt(text, 1), 0xEB);   // л
    EXPECT_EQ(ByteAt(text, 4), 0xE0);   // а
    EXPECT_EQ(ByteAt(text, 6), 0xF1);   // с
    EXPECT_EQ(ByteAt(text, 14), 0xFF);  // я
    EXPECT_EQ(text.substr(15, 7), " -  129");  // two spaces after the hyphen
    EXPECT_EQ(text.substr(22, 3), " . ");
    EXPECT_EQ(ByteAt(text, 25), 0xD1);  // С
    EXPECT_EQ(ByteAt(text, 34), 0x20);
    EXPECT_EQ(ByteAt(text, 35), 0xF2);  // т
    EXPECT_EQ(text.substr(40), " .");
}

TEST(OverlongMessageText, NumberIsPlainDecimal) {
    struct Case {
        std::size_t length;
        const char* digits;
    };
    const Case cases[] = {
        {129, "129"},
        {1000, "1000"},
        {4096, "4096"},
        {100000, "100000"},
        {1234567, "1234567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string expected =
            std::string("Длина сообщения -  ") + c.digits + " . Сократите текст .";
        EXPECT_EQ(OverlongMessageText(c.length), expected);
    }
}

// ---------------------------------------------------------------------------
// Title of the "not sent" box

TEST(NotSentTitle, StartsWithLatinCapitalCThenCyrillic) {
    ASSERT_GE(NotSentTitle.size(), 2u);
    EXPECT_EQ(ByteAt(NotSentTitle, 0), 67);    // Latin 'C', not the Cyrillic 0xD1
    EXPECT_EQ(ByteAt(NotSentTitle, 1), 0xEE);  // о
    // Written as two literals so the first letter here is certainly Latin.
    EXPECT_EQ(NotSentTitle, "C" "ообщение не отправлено");
    EXPECT_EQ(NotSentTitle.size(), 23u);
}

// ---------------------------------------------------------------------------
// Trimming

TEST(TrimSpaces, StripsOnlyByte32FromBothEnds) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {" ", ""},
        {"     ", ""},
        {"PC1", "PC1"},
        {"  PC1 ", "PC1"},
        {"a b  c", "a b  c"},
        {"  a b  c  ", "a b  c"},
        {"\tPC1\t", "\tPC1\t"},
        {" \tPC1\t ", "\tPC1\t"},
        {"PC1\r\n", "PC1\r\n"},
        {"  PC1\r\n  ", "PC1\r\n"},
        {"\r\n", "\r\n"},
        {"\n \n", "\n \n"},
        {" \v\f ", "\v\f"},
        {std::string("\0 ", 2), std::string("\0", 1)},
        {"\xA0x\xA0", "\xA0x\xA0"},  // no-break space of Windows-1251 is not a space here
        {"  Привет  ", "Привет"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(std::string(TrimSpaces(c.in)), c.out);
    }
}

TEST(TrimSpaces, ReturnsAViewIntoTheInput) {
    const std::string text = "  PC1  ";
    const std::string_view trimmed = TrimSpaces(text);
    EXPECT_EQ(trimmed.data(), text.data() + 2);
    EXPECT_EQ(trimmed.size(), 3u);
}

// ---------------------------------------------------------------------------
// Delivery command line

TEST(ComposeDeliveryCommand, JoinsPrefixTrimmedRecipientSeparatorTrimmedText) {
    struct Case {
        const char* what;
        std::string recipient;
        std::string text;
        std::string command;
    };
    const Case cases[] = {
        {"plain", "PC1", "hello", "NetSend.exe /PC1 /hello"},
        {"outer spaces trimmed", "  PC1 ", " word ", "NetSend.exe /PC1 /word"},
        {"inner spaces kept", " PC 1 ", "  two  words ", "NetSend.exe /PC 1 /two  words"},
        {"text of spaces only", "PC1", "   ", "NetSend.exe /PC1 /"},
        {"empty text", "PC1", "", "NetSend.exe /PC1 /"},
        {"recipient of spaces only", "   ", "hi", "NetSend.exe / /hi"},
        {"both empty", "", "", "NetSend.exe / /"},
        {"quotes pass as they are", "\"PC 1\"", "say \"hi\"", "NetSend.exe /\"PC 1\" /say \"hi\""},
        {"slashes pass as they are", "PC/1", "a /b\\c /", "NetSend.exe /PC/1 /a /b\\c /"},
        {"CR LF inside kept", "PC1", "line1\r\nline2", "NetSend.exe /PC1 /line1\r\nline2"},
        {"CR LF at the end kept", "PC1\r\n", "text\r\n", "NetSend.exe /PC1\r\n /text\r\n"},
        {"tabs not trimmed", "\tPC1", "x\t", "NetSend.exe /\tPC1 /x\t"},
        {"Cyrillic kept", " Бухгалтерия ", " Привет, мир ", "NetSend.exe /Бухгалтерия /Привет, мир"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ComposeDeliveryCommand(SendOnePrefix, c.recipient, c.text), c.command);
    }
}

TEST(ComposeDeliveryCommand, CyrillicBytesPassUnchanged) {
    const std::string command = ComposeDeliveryCommand(SendOnePrefix, "Д", "Д");
    ASSERT_EQ(command.size(), SendOnePrefix.size() + 1 + 2 + 1);
    EXPECT_EQ(ByteAt(command, SendOnePrefix.size()), 0xC4);
    EXPECT_EQ(command.substr(SendOnePrefix.size() + 1, 2), " /");
    EXPECT_EQ(ByteAt(command, command.size() - 1), 0xC4);
}

TEST(ComposeDeliveryCommand, PrefixesAreUsedAsGiven) {
    // The two sends spell the tool differently; each keeps its own spelling.
    EXPECT_EQ(ComposeDeliveryCommand(SendOnePrefix, "PC1", "hi"), "NetSend.exe /PC1 /hi");
    EXPECT_EQ(ComposeDeliveryCommand(SendGroupPrefix, "PC1", "hi"), "Netsend.exe /PC1 /hi");
    // The prefix is never trimmed, neither its leading nor its trailing spaces.
    EXPECT_EQ(ComposeDeliveryCommand("  tool /  ", " PC1 ", " hi "), "  tool /  PC1 /hi");
    EXPECT_EQ(ComposeDeliveryCommand("", "PC1", "hi"), "PC1 /hi");
}

TEST(ComposeDeliveryCommand, LongestFittingMessageGoesWhole) {
    // The length rule is applied to the text as typed; whatever passes it is
    // put on the command line without cutting.
    const std::string text = std::string(MaxMessageLength, 'm');
    ASSERT_TRUE(MessageFits(text));
    const std::string command = ComposeDeliveryCommand(SendGroupPrefix, "PC1", text);
    EXPECT_EQ(command, std::string(SendGroupPrefix) + "PC1" + " /" + text);
}

// The longest recipient is the one whose command just reaches the platform's
// limit: outer spaces of the name and of the text do not count.
TEST(LongestRecipient, IsWhereTheCommandReachesThePlatformLimit) {
    struct Case {
        const char* what;
        std::string_view prefix;
        std::string text;
    };
    const Case cases[] = {
        {"no text, send to the group", SendGroupPrefix, ""},
        {"a short text, send to one", SendOnePrefix, "hi"},
        {"a text with outer spaces", SendGroupPrefix, "   hi   "},
        {"the longest text", SendOnePrefix, std::string(MaxMessageLength, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t longest = LongestRecipient(c.prefix, c.text);
        const std::string name(longest, 'R');
        EXPECT_EQ(ComposeDeliveryCommand(c.prefix, "  " + name + "  ", c.text).size(), MaxCommandLineLength);
        EXPECT_EQ(ComposeDeliveryCommand(c.prefix, name + "R", c.text).size(), MaxCommandLineLength + 1);
        EXPECT_LE(longest, LongestRecipient(c.prefix)) << "no text lets a longer name through";
    }
    EXPECT_EQ(LongestRecipient(SendGroupPrefix), 32751u);
}

TEST(RecipientTooLongText, SaysTheNameIsTooLongWithBothLengths) {
    EXPECT_EQ(RecipientTooLongText(40000, 32623),
              "Имя получателя слишком длинное для строки запуска Netsend.exe: длина - 40000, наибольшая - 32623. "
              "Сократите имя.");
}

}  // namespace
