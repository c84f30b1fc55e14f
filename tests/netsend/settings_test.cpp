// Netsend.ini: defaults without it, every key read, and a clear refusal of
// anything malformed (with the line it is on), never a guess.
#include <gtest/gtest.h>

#include <string>

#include "netsend/core/outcome.h"
#include "netsend/core/settings.h"
#include "netsend/core/transports.h"

using namespace netsend;

namespace {

TEST(Settings, EmptyFileGivesTheDefaults) {
    // Four texts that set nothing: an empty one, a lone byte order mark, comments of both kinds
    // with blank lines, and a bare section header. The second and third also show that a mark, a
    // comment or a blank line needs no section before it.
    for (std::u16string_view text : {u"", u"\uFEFF", u"; only a comment\r\n\r\n# another\r\n", u"[Netsend]\r\n"}) {
        const SettingsResult result = ParseSettings(text);
        ASSERT_TRUE(result.ok);
        const Settings& s = result.settings;
        EXPECT_EQ(s.transports, (std::vector<Transport>{Transport::Ipmsg, Transport::Wts}));
        EXPECT_TRUE(s.senderName.empty());
        EXPECT_EQ(s.ipmsgPort, 2425);
        EXPECT_EQ(s.ipmsgTimeoutMs, 3000u);
        EXPECT_EQ(s.ipmsgAttempts, 4u);
        EXPECT_EQ(s.wtsTimeoutMs, 10000u);
        EXPECT_EQ(s.wtsBoxSeconds, 0u);
    }
}

TEST(Settings, ReadsEveryKey) {
    // The text mixes the forms a file may come in: a byte order mark, CRLF, LF and lone CR line
    // ends, a last line without any, the section and a key in lower case, and spaces around the
    // equals sign and the comma. The colon in SenderName belongs to the value, since only the
    // equals sign parts it from the key.
    const SettingsResult result = ParseSettings(
        u"\uFEFF; Netsend\r\n"
        u"[netsend]\r\n"
        u"  transports = IPMSG ,wts  \r\n"
        u"SenderName = Бухгалтерия: касса\n"
        u"IpmsgPort=2426\r"
        u"IpmsgTimeoutMs = 1500\r\n"
        u"IpmsgAttempts = 3\r\n"
        u"PortWaitMs = 0\r\n"
        u"WtsTimeoutMs = 500\r\n"
        u"WtsBoxSeconds = 60");
    ASSERT_TRUE(result.ok) << result.line;
    const Settings& s = result.settings;
    EXPECT_EQ(s.transports, (std::vector<Transport>{Transport::Ipmsg, Transport::Wts}));
    EXPECT_TRUE(s.senderName == u"Бухгалтерия: касса");
    EXPECT_EQ(s.ipmsgPort, 2426);
    EXPECT_EQ(s.ipmsgTimeoutMs, 1500u);
    EXPECT_EQ(s.ipmsgAttempts, 3u);
    // Zero is a value this key accepts, while IpmsgPort and IpmsgAttempts refuse it.
    EXPECT_EQ(s.portWaitMs, 0u);
    EXPECT_EQ(s.wtsTimeoutMs, 500u);
    EXPECT_EQ(s.wtsBoxSeconds, 60u);
    // The list above equals the default one, so a single transport is read too, to show that the
    // key replaces the default and does not add to it.
    EXPECT_EQ(ParseSettings(u"[Netsend]\nTransports = ipmsg").settings.transports,
              std::vector<Transport>{Transport::Ipmsg});
}

TEST(Settings, ReadReceiptsAreAskedForUnlessTurnedOff) {
    // With no key the receipts are on, which is why SettingsText has to write the "off" out: left
    // out, it would be read back as "on".
    EXPECT_TRUE(ParseSettings(u"").settings.readReceipts);
    // Both languages are accepted, in either case, Cyrillic letters included.
    for (const char16_t* off : {u"no", u"NO", u"нет", u"Нет"}) {
        const SettingsResult read = ParseSettings(u"[Netsend]\nReadReceipts = " + std::u16string(off));
        ASSERT_TRUE(read.ok);
        EXPECT_FALSE(read.settings.readReceipts);
        EXPECT_FALSE(ParseSettings(SettingsText(read.settings)).settings.readReceipts) << "through the courier's pipe";
    }
    for (const char16_t* on : {u"yes", u"Да"}) {
        EXPECT_TRUE(ParseSettings(u"[Netsend]\nReadReceipts = no\n").ok);
        EXPECT_TRUE(ParseSettings(u"[Netsend]\nReadReceipts = " + std::u16string(on)).settings.readReceipts);
    }
}

// Each way by its own name, alone, both ways through the file; and the
// refusal of an unknown name lists exactly the names there are.
TEST(Settings, EveryTransportByItsName) {
    for (const TransportRow& row : TransportTable()) {
        // Addresses are compared, not contents: RowOf must return the table's own row, so a second
        // row for the same transport would fail here.
        EXPECT_EQ(&RowOf(row.transport), &row);
        Settings alone;
        alone.transports = {row.transport};
        const std::u16string text = SettingsText(alone);
        // The line end is part of the search, so the name must be the whole value, with no comma
        // or second transport after it.
        EXPECT_NE(text.find(u"Transports = " + std::u16string(row.iniName) + u"\r\n"), std::u16string::npos);
        const SettingsResult read = ParseSettings(text);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.settings.transports, std::vector<Transport>{row.transport});
        EXPECT_EQ(TransportName(row.transport), row.boxName);
    }
    // The whole sentence is compared, so a change to the transports' names or to this wording has
    // to be made here as well.
    EXPECT_EQ(ParseSettings(u"[Netsend]\nTransports = smtp").problem,
              u"в Transports допустимы только wts и ipmsg через запятую, а не «smtp».");
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. Lines are counted from 1.
struct Bad {
    const char* name;
    std::u16string text;
    std::size_t line;
    std::u16string mentions;
};

class BadSettings : public ::testing::TestWithParam<Bad> {};

TEST_P(BadSettings, AreRefusedWithTheirLine) {
    const Bad& bad = GetParam();
    const SettingsResult result = ParseSettings(bad.text);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.line, bad.line);
    // Only a fragment is looked for, so the rest of the message may be reworded without touching
    // the cases.
    EXPECT_NE(result.problem.find(bad.mentions), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSettings,
    ::testing::Values(
        Bad{"port_word", u"[Netsend]\r\nIpmsgPort = abc", 2, u"«abc»"},
        Bad{"port_zero", u"[Netsend]\r\nIpmsgPort = 0", 2, u"от 1 до 65535"},
        Bad{"port_big", u"[Netsend]\r\nIpmsgPort = 65536", 2, u"IpmsgPort"},
        Bad{"port_sign", u"[Netsend]\r\nIpmsgPort = +2425", 2, u"IpmsgPort"},
        Bad{"port_overflow", u"[Netsend]\r\nIpmsgPort = 4294969721", 2, u"IpmsgPort"},
        Bad{"timeout_unit", u"[Netsend]\nIpmsgTimeoutMs = 3s", 2, u"IpmsgTimeoutMs"},
        Bad{"timeout_small", u"[Netsend]\nIpmsgTimeoutMs = 99", 2, u"от 100 до 60000"},
        Bad{"timeout_fraction", u"[Netsend]\nWtsTimeoutMs = 1.5", 2, u"WtsTimeoutMs"},
        Bad{"attempts_zero", u"[Netsend]\nIpmsgAttempts = 0", 2, u"IpmsgAttempts"},
        Bad{"empty_value", u"[Netsend]\nWtsBoxSeconds =", 2, u"WtsBoxSeconds"},
        Bad{"transport_unknown", u"[Netsend]\n\nTransports = wts, smtp", 3, u"«smtp»"},
        Bad{"transport_twice", u"[Netsend]\nTransports = ipmsg, IPMSG", 2, u"дважды"},
        Bad{"transport_empty_item", u"[Netsend]\nTransports = wts,", 2, u"«»"},
        Bad{"sender_empty", u"[Netsend]\nSenderName =   ", 2, u"SenderName"},
        Bad{"sender_long", u"[Netsend]\nSenderName = " + std::u16string(65, u'a'), 2, u"SenderName"},
        Bad{"unknown_key", u"[Netsend]\nTimeout = 5", 2, u"«Timeout»"},
        Bad{"key_twice", u"[Netsend]\nIpmsgPort = 1\nipmsgport = 2", 3, u"дважды"},
        Bad{"no_section", u"IpmsgPort = 2425", 1, u"[Netsend]"},
        Bad{"other_section", u"[Other]\nIpmsgPort = 2425", 1, u"«Other»"},
        Bad{"broken_section", u"[Netsend\n", 1, u"]"},
        Bad{"no_equals", u"[Netsend]\nIpmsgPort 2425", 2, u"ключ = значение"},
        Bad{"receipts_word", u"[Netsend]\nReadReceipts = maybe", 2, u"yes или no"},
        Bad{"control_character", u"[Netsend]\nSenderName = a\u0001b", 2, u"управляющий"},
        Bad{"control_character_named", u"[Netsend]\nSenderName = a\u001Bb", 2, u"(код 27)"},
        Bad{"broken_section_quoted", u"[Netsend\n", 1, u"«[Netsend»"},
        Bad{"key_twice_with_its_first_line", u"[Netsend]\n\nIpmsgPort = 1\nIPMSGPORT = 1", 4, u"впервые — в строке 3"}),
    [](const ::testing::TestParamInfo<Bad>& info) { return std::string(info.param.name); });

}  // namespace
