// Which senders the receiver trusts: the keys an administrator pins, and
// what a signed, a forged and a replayed message become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netrecv/core/settings.h"
#include "netrecv/core/trusted_keys.h"

using namespace netrecv;

namespace {

bool AnyCodePage(std::uint32_t) { return true; }

const std::string First = "4F1C8A2093DE7B15C6A02E5811D490AB";
const std::string Second = "0C3E9D115A7F22B4E0F1A2B3C4D5E6F7";

TEST(TrustedSenders, FingerprintsAsPastedAndTheirNames) {
    struct Case {
        std::u16string value;
        std::vector<TrustedKey> keys;
    };
    const Case cases[] = {
        {u"", {}},
        {u"4F1C 8A20 93DE 7B15 C6A0 2E58 11D4 90AB (Служба ИТ)", {{First, u"Служба ИТ"}}},
        {u"4f:1c:8a:20:93:de:7b:15:c6:a0:2e:58:11:d4:90:ab(ИТ)", {{First, u"ИТ"}}},
        {u"4F1C-8A20-93DE-7B15-C6A0-2E58-11D4-90AB ( Иванов, ИТ ) ,0C3E 9D11 5A7F 22B4 E0F1 A2B3 C4D5 E6F7 (Новый ключ)",
         {{First, u"Иванов, ИТ"}, {Second, u"Новый ключ"}}},
    };
    for (const Case& c : cases) {
        const SettingsResult result = ParseSettings(u"[Netrecv]\r\nTrustedSenders = " + c.value, AnyCodePage);
        EXPECT_TRUE(result.problems.empty()) << std::string(c.value.begin(), c.value.end());
        EXPECT_EQ(result.settings.trustedSenders, c.keys);
        const TrustedKeysParse again = ParseTrustedKeys(TrustedKeysText(c.keys));
        EXPECT_EQ(again.keys, c.keys) << "written back as it reads";
    }
}

TEST(TrustedSenders, AnItemNotUnderstoodPinsNothing) {
    const std::u16string bad[] = {
        u"4F1C 8A20 93DE 7B15 C6A0 2E58 11D4 90AB",                       // no name
        u"4F1C 8A20 93DE 7B15 C6A0 2E58 11D4 90A (ИТ)",                   // a digit short
        u"4F1C 8A20 93DE 7B15 C6A0 2E58 11D4 90AB 0 (ИТ)",                // one too many
        u"4F1C 8A20 93DE 7B15 C6A0 2E58 11D4 90AG (ИТ)",                  // not hex
        u"4F1C 8A20 93DE 7B15 C6A0 2E58 11D4 90AB (ИТ), 4f1c8a2093de7b15c6a02e5811d490ab (Ещё)",  // twice
        u"4F1C 8A20 93DE 7B15 C6A0 2E58 11D4 90AB ()",
        u"(ИТ)",
    };
    for (const std::u16string& value : bad) {
        const SettingsResult result =
            ParseSettings(u"[Netrecv]\r\nTrustedSenders = " + value + u"\r\nOnlyTrusted = да", AnyCodePage);
        ASSERT_EQ(result.problems.size(), 1u) << std::string(value.begin(), value.end());
        EXPECT_EQ(result.problems[0].line, 2u);
        EXPECT_TRUE(result.settings.trustedSenders.empty());
    }
}

TEST(TrustedSenders, OnlyTrustedIsYesOrNo) {
    EXPECT_FALSE(ParseSettings(u"", AnyCodePage).settings.onlyTrusted);
    EXPECT_TRUE(ParseSettings(u"[Netrecv]\nOnlyTrusted = Да", AnyCodePage).settings.onlyTrusted);
    EXPECT_TRUE(ParseSettings(u"[Netrecv]\nonlytrusted = yes ; только подписанные", AnyCodePage).settings.onlyTrusted);
    EXPECT_FALSE(ParseSettings(u"[Netrecv]\nOnlyTrusted = нет", AnyCodePage).settings.onlyTrusted);
    const SettingsResult bad = ParseSettings(u"[Netrecv]\nOnlyTrusted = всегда", AnyCodePage);
    EXPECT_FALSE(bad.settings.onlyTrusted);
    EXPECT_EQ(bad.problems.size(), 1u);
}

}  // namespace
