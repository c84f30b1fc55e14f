// How /install and /uninstall read their command line, and which senders'
// addresses the firewall rule may be given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netrecv/core/ini_pins.h"
#include "netrecv/core/setup_command.h"

using namespace netrecv;

namespace {

// Each command line is parsed and the three fields compared. In these rows the action comes first
// and /quiet and /senders follow in either order; the test below shows that an action in second
// place is not recognised.
TEST(SetupCommand, SwitchesInAnyCaseAndOrder) {
    struct Case {
        std::vector<std::u16string> arguments;
        SetupAction action;
        bool quiet;
        std::u16string senders;
    };
    const Case cases[] = {
        {{u"/install"}, SetupAction::Install, false, u"LocalSubnet"},
        {{u"/INSTALL", u"/Quiet"}, SetupAction::Install, true, u"LocalSubnet"},
        {{u"/install", u"/senders=10.1.0.0/16, 10.2.0.7", u"/quiet"}, SetupAction::Install, true, u"10.1.0.0/16,10.2.0.7"},
        {{u"/install", u"/SENDERS=localsubnet,192.168.5.1-192.168.5.9"}, SetupAction::Install, false,
         u"LocalSubnet,192.168.5.1-192.168.5.9"},
        {{u"/uninstall"}, SetupAction::Uninstall, false, u"LocalSubnet"},
        {{u"/Uninstall", u"/quiet"}, SetupAction::Uninstall, true, u"LocalSubnet"},
    };
    for (const Case& c : cases) {
        const auto parse = ReadSetupCommand(c.arguments);
        // The result has two layers: an empty outer optional means this is no setup command, and
        // an empty command inside it means a refused one with its problem. Both are asserted
        // because the lines below dereference them.
        ASSERT_TRUE(parse);
        ASSERT_TRUE(parse->command) << std::string(parse->problem.begin(), parse->problem.end());
        EXPECT_EQ(parse->command->action, c.action);
        EXPECT_EQ(parse->command->quiet, c.quiet);
        EXPECT_EQ(parse->command->senders, c.senders);
    }
}

TEST(SetupCommand, WhatItDoesNotUnderstandIsAProblemNotAGuess) {
    // One reason for refusal per row: a switch given twice, an unknown one, an empty list, a
    // prefix above 32, two /senders, /senders where nothing is installed, and a word without its
    // slash.
    const std::vector<std::u16string> refused[] = {
        {u"/install", u"/quiet", u"/quiet"},
        {u"/install", u"/force"},
        {u"/install", u"/senders="},
        {u"/install", u"/senders=10.1.0.0/33"},
        {u"/install", u"/senders=10.0.0.1", u"/senders=10.0.0.2"},
        {u"/uninstall", u"/senders=10.0.0.1"},
        {u"/uninstall", u"quiet"},
    };
    for (const auto& arguments : refused) {
        const auto parse = ReadSetupCommand(arguments);
        ASSERT_TRUE(parse);
        EXPECT_FALSE(parse->command) << std::string(arguments.back().begin(), arguments.back().end());
        EXPECT_FALSE(parse->problem.empty());
    }
    // Not a setup command at all: the caller reads it as it always did.
    EXPECT_FALSE(ReadSetupCommand({}));
    EXPECT_FALSE(ReadSetupCommand({u"/autostart"}));
    // Only the first argument decides whether this is a setup command, so /install behind /quiet
    // is not even reported as a problem.
    EXPECT_FALSE(ReadSetupCommand({u"/quiet", u"/install"}));
}

TEST(SetupCommand, SendersTheFirewallUnderstands) {
    struct Case {
        std::u16string given;
        std::optional<std::u16string> rule;
    };
    const Case cases[] = {
        {u"10.0.0.1", u"10.0.0.1"},
        {u" 10.0.0.0/8 ,LOCALSUBNET", u"10.0.0.0/8,LocalSubnet"},
        {u"10.1.0.0/255.255.0.0", u"10.1.0.0/255.255.0.0"},
        {u"0.0.0.0/0", u"0.0.0.0/0"},
        {u"10.1.0.9-10.1.0.9", u"10.1.0.9-10.1.0.9"},
        {u"10.1.0.0/255.0.255.0", std::nullopt},  // not a mask
        {u"10.1.0.9-10.1.0.5", std::nullopt},     // backwards
        {u"10.1.0.256", std::nullopt},
        {u"10.1.0", std::nullopt},
        {u"10.1.0.1.2", std::nullopt},
        {u"010.1.0.1", std::nullopt},  // octal to some readers
        {u"10.1.0.1,", std::nullopt},
        {u"10.1.0.1;10.1.0.2", std::nullopt},
        {u"*", std::nullopt},
        {u"fe80::1", std::nullopt},
        {u"имя-пк", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SenderAddresses(c.given), c.rule) << std::string(c.given.begin(), c.given.end());
    }
    // The string starts with one item and the loop adds MaxSenderItems - 1 more, so it sits
    // exactly at the limit. Repeated addresses count as separate items, which is why one more copy
    // is refused.
    std::u16string many = u"10.0.0.1";
    for (std::size_t i = 1; i < MaxSenderItems; ++i) many += u",10.0.0.1";
    EXPECT_TRUE(SenderAddresses(many));
    EXPECT_FALSE(SenderAddresses(many + u",10.0.0.1"));
}

}  // namespace

namespace pins {

// The form a parsed fingerprint takes: 32 hex digits without the spaces that the command line and
// the ini put between groups of four.
const std::string Key = "3F2A9C0177B0E4D20A5C19F86B3E0D47";

// A group policy's startup script pins the keys on every PC: by fingerprint
// or from the file Netsend.exe /key wrote.
TEST(SetupCommand, TrustPinsKeysByFingerprintOrFile) {
    const auto parse = ReadSetupCommand({u"/install", u"/trust=3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D47 (Служба ИТ), "
                                                      u"\\\\srv\\keys\\Иванов.pub, \\\\srv\\keys\\new.pub (Новый ключ)",
                                         u"/onlytrusted"});
    ASSERT_TRUE(parse && parse->command) << std::string(parse->problem.begin(), parse->problem.end());
    EXPECT_TRUE(parse->command->onlyTrusted);
    // Either the key or the file is set, not both; reading the file is left to a later step. A
    // file without a name in brackets is named after itself, so Иванов.pub becomes Иванов.
    const std::vector<PinGiven> expected = {{Key, u"", u"Служба ИТ"},
                                            {std::nullopt, u"\\\\srv\\keys\\Иванов.pub", u"Иванов"},
                                            {std::nullopt, u"\\\\srv\\keys\\new.pub", u"Новый ключ"}};
    EXPECT_EQ(parse->command->pins, expected);
    EXPECT_TRUE(ReadSetupCommand({u"/install"})->command->pins.empty()) << "the installed keys stay";

    const std::vector<std::u16string> refused[] = {
        {u"/install", u"/trust="},
        {u"/install", u"/trust=3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D47"},  // a fingerprint needs its name
        {u"/install", u"/onlytrusted"},                                     // nothing would be shown
        {u"/uninstall", u"/trust=a.pub"},
    };
    for (const auto& arguments : refused) {
        const auto refusal = ReadSetupCommand(arguments);
        ASSERT_TRUE(refusal);
        EXPECT_FALSE(refusal->command) << std::string(arguments.back().begin(), arguments.back().end());
        EXPECT_FALSE(refusal->problem.empty());
    }
}

// The installed Netrecv.ini keeps every line an administrator wrote; only
// the pins change, or come where there were none.
TEST(IniWithPins, SetsTheKeysAndLeavesTheRest) {
    const std::vector<TrustedKey> keys = {{Key, u"Служба ИТ"}};
    // The line IniWithPins should write: the key regrouped in fours, the name in brackets, and
    // CRLF at the end.
    const std::u16string line = u"TrustedSenders = 3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D47 (Служба ИТ)\r\n";
    struct Case {
        std::u16string ini;
        bool onlyTrusted;
        std::u16string expected;
    };
    // An existing line is replaced where it stands, whatever its case, and a new one goes to the
    // end of [Netrecv], before the next section. A missing section is appended. Lines ending in LF
    // stay so while added ones end in CRLF, and a false onlyTrusted leaves OnlyTrusted as it was.
    const Case cases[] = {
        {u"", false, u"[Netrecv]\r\n" + line},
        {u"[Netrecv]\r\nSound = нет", true, u"[Netrecv]\r\nSound = нет\r\n" + line + u"OnlyTrusted = да\r\n"},
        {u"; офис\r\n[netrecv]\r\ntrustedsenders = 0C3E 9D11 5A7F 22B4 E0F1 A2B3 C4D5 E6F7 (Старый)\r\nOnlyTrusted = нет\r\n"
         u"[Other]\r\nTrustedSenders = x\r\n",
         false,
         u"; офис\r\n[netrecv]\r\n" + line + u"OnlyTrusted = нет\r\n[Other]\r\nTrustedSenders = x\r\n"},
        {u"[Other]\nA = 1\n", true, u"[Other]\nA = 1\n[Netrecv]\r\n" + line + u"OnlyTrusted = да\r\n"},
        {u"[Netrecv]\nPort = 2426\n[Other]\n", false, u"[Netrecv]\nPort = 2426\n" + line + u"[Other]\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniWithPins(c.ini, keys, c.onlyTrusted), c.expected) << std::string(c.ini.begin(), c.ini.end());
        // The expected text goes back in as input, which would show a second TrustedSenders line
        // or a stray line break added on each run.
        const std::u16string again = IniWithPins(c.expected, keys, c.onlyTrusted);
        EXPECT_EQ(again, c.expected) << "pinning the same keys again changes nothing";
    }
}

}  // namespace pins
