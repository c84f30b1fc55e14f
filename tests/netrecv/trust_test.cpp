// Which senders the receiver trusts: the keys an administrator pins, and
// what a signed, a forged and a replayed message become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipmsg/only_signed.h"
#include "ipmsg/signature.h"
#include "netrecv/core/journal_record.h"
#include "netrecv/core/receiver.h"
#include "netrecv/core/seen_signatures.h"
#include "netrecv/core/settings.h"
#include "netrecv/core/trusted_keys.h"
#include "tests/netrecv/station.h"
#include "unicode/utf8.h"

using namespace netrecv;
using namespace std::string_literals;

namespace {

bool AnyCodePage(std::uint32_t) { return true; }

const std::string First = "3F2A9C0177B0E4D20A5C19F86B3E0D47";
const std::string Second = "0C3E9D115A7F22B4E0F1A2B3C4D5E6F7";

TEST(TrustedSenders, FingerprintsAsPastedAndTheirNames) {
    struct Case {
        std::u16string value;
        std::vector<TrustedKey> keys;
    };
    const Case cases[] = {
        {u"", {}},
        {u"3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D47 (Служба ИТ)", {{First, u"Служба ИТ"}}},
        {u"3f:2a:9c:01:77:b0:e4:d2:0a:5c:19:f8:6b:3e:0d:47(ИТ)", {{First, u"ИТ"}}},
        {u"3F2A-9C01-77B0-E4D2-0A5C-19F8-6B3E-0D47 ( Иванов, ИТ ) ,0C3E 9D11 5A7F 22B4 E0F1 A2B3 C4D5 E6F7 (Новый "
         u"ключ)",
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
        u"3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D47",                                               // no name
        u"3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D4 (ИТ)",                                           // a digit short
        u"3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D47 0 (ИТ)",                                        // one too many
        u"3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D4G (ИТ)",                                          // not hex
        u"3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D47 (ИТ), 3f2a9c0177b0e4d20a5c19f86b3e0d47 (Ещё)",  // twice
        u"3F2A 9C01 77B0 E4D2 0A5C 19F8 6B3E 0D47 ()",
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

using testing_station::Station;

constexpr std::uint32_t Admin = 0x0A000005;      // 10.0.0.5, where the administrator sends from
constexpr std::uint32_t Elsewhere = 0x0A000063;  // 10.0.0.99, a PC that captured a message
constexpr std::uint32_t Here = 0x0A000007;       // 10.0.0.7, this PC
constexpr std::uint32_t ThatPc = 0x0A000008;

// FNV-1a, spread over `bytes` bytes: the stand-in's digest and signature.
std::string Spread(std::string_view what, std::size_t bytes) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    std::string out;
    while (out.size() < bytes) {
        for (char byte : what) {
            hash ^= static_cast<unsigned char>(byte);
            hash *= 0x100000001B3ull;
        }
        for (int shift = 0; shift < 64 && out.size() < bytes; shift += 8) out += static_cast<char>(hash >> shift);
    }
    return out;
}

std::string KeyOf(char seed) {
    std::string key = "\x06\x02\x00\x00\x00\x24\x00\x00RSA1\x00\x08\x00\x00\x01\x00\x01\x00"s;
    while (key.size() < ipmsg::PublicKeyBytes) key += seed;
    return key;
}

// The platform's crypto stood in for: a signature is a digest of the key
// and the covered bytes, which only the key's holder makes here.
class StandInCheck final : public SignatureVerifier {
public:
    std::optional<std::u16string> FingerprintOf(std::string_view key) const override {
        return ipmsg::Fingerprint(Spread(key, ipmsg::Sha256Bytes));
    }
    bool Verifies(std::string_view key, std::string_view covered, std::string_view signature) const override {
        return signature == Spread(std::string(key) + std::string(covered), ipmsg::SignatureBytes);
    }
};

class StandInSigner final : public ipmsg::Signer {
public:
    explicit StandInSigner(char seed) : key_(KeyOf(seed)) {}
    const std::string& PublicKey() const override { return key_; }
    std::optional<std::string> Sign(std::string_view covered) override {
        return Spread(key_ + std::string(covered), ipmsg::SignatureBytes);
    }

private:
    std::string key_;
};

const StandInCheck Check;
StandInSigner Pinned('P'), Unpinned('U');

std::string Replaced(std::string datagram, std::string_view what, std::string_view with) {
    const std::size_t at = datagram.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? datagram : datagram.replace(at, what.size(), with);
}

struct Sent {
    std::uint32_t packet = 70001;
    std::u16string text = u"Сервер 1С перезагрузится в 18:00";
    std::int64_t ageSeconds = 0;  // how long before the receiver's now it was signed
    std::uint32_t recipient = Here;
    ipmsg::Signer* signer = &Pinned;
};

std::string Signed(const Station& station, const Sent& sent) {
    ipmsg::Message message{sent.packet, u"admin", u"IT-01", sent.text};
    if (!sent.signer) return ipmsg::EncodeSendMessage(message);
    return ipmsg::EncodeSignedMessage(message, 0, station.clock.unixSeconds - sent.ageSeconds, sent.recipient,
                                      *sent.signer);
}

// What became of one datagram: on screen and how marked, acknowledged or
// refused, and what the journal's line says of its signature.
struct Outcome {
    bool shown = false;
    std::u16string confirmedBy;
    bool acknowledged = false;
    bool refusal = false;
    std::u16string signature;  // the journal's "подпись"; empty: no line
};

Outcome Deliver(Station& station, const std::string& datagram, std::uint32_t from = Admin) {
    Outcome outcome;
    const std::size_t before = station.receiver.UnreadMessages();
    const std::string packet(ipmsg::ParseDatagram(datagram)->packet);
    for (const Action& action : station.Send(datagram, from)) {
        if (action.kind == Action::Kind::Send) {
            outcome.acknowledged = outcome.acknowledged || action.bytes.find(":33:" + packet) != std::string::npos;
            outcome.refusal = outcome.refusal || action.bytes == ipmsg::EncodeOnlySignedRefusal(packet);
        }
        if (action.kind != Action::Kind::Journal) continue;
        const auto record = ParseJournalLine(std::string_view(action.bytes).substr(0, action.bytes.find('\n')));
        if (record && record->event == JournalEvent::Received) {
            outcome.signature = record->Field(field::Signature) ? *record->Field(field::Signature) : u"(нет поля)";
        }
    }
    outcome.shown = station.receiver.UnreadMessages() > before;
    if (outcome.shown) outcome.confirmedBy = station.receiver.Waiting().back().confirmedBy;
    return outcome;
}

OwnAddresses ThisHere() {
    return [] { return std::vector<std::uint32_t>{Here}; };
}

Station Receiving(bool onlyTrusted) {
    Settings settings;
    settings.trustedSenders = {{*FingerprintDigits(*Check.FingerprintOf(KeyOf('P'))), u"Служба ИТ"},
                               {Second, u"Прежний ключ"}};
    settings.onlyTrusted = onlyTrusted;
    return Station(settings);
}

// ":<command>:", built by appending: GCC 12 warns falsely (-Wrestrict) of
// a literal put before a temporary string.
std::string CommandField(std::uint32_t command) {
    std::string field = ":";
    field += std::to_string(command);
    field += ':';
    return field;
}

struct Case {
    const char* name;
    // The datagram, made against the receiving station; before it, what the
    // same receiver took already (a replay's original).
    std::string (*datagram)(const Station&);
    std::uint32_t from;
    bool sentBefore;           // the case's own datagram went once from Admin first
    std::u16string mark;       // confirmed by; empty: «Отправитель не подтверждён»
    std::u16string signature;  // how the journal's "подпись" begins
};

const Case Cases[] = {
    {"pinned_key_valid", [](const Station& s) { return Signed(s, {}); }, Admin, false, u"Служба ИТ",
     u"подтверждено: Служба ИТ, ключ "},
    {"another_valid_key", [](const Station& s) { return Signed(s, {.signer = &Unpinned}); }, Admin, false, u"",
     u"ключ не из TrustedSenders: "},
    {"no_signature", [](const Station& s) { return Signed(s, {.signer = nullptr}); }, Admin, false, u"", u"нет"},
    {"text_changed_by_one_byte", [](const Station& s) { return Replaced(Signed(s, {}), "18:00", "19:00"); }, Admin,
     false, u"", u"неверна: сообщение изменено после подписи ключом Служба ИТ"},
    {"signature_truncated",
     [](const Station& s) {
         std::string datagram = Signed(s, {});
         return datagram.erase(datagram.size() - 9, 8);
     },
     Admin, false, u"", u"неверна: подпись повреждена"},
    {"sender_changed", [](const Station& s) { return Replaced(Signed(s, {}), ":admin:", ":admln:"); }, Admin, false,
     u"", u"неверна: сообщение изменено"},
    {"number_changed", [](const Station& s) { return Replaced(Signed(s, {}), ":70001:", ":70002:"); }, Admin, false,
     u"", u"неверна: сообщение изменено"},
    {"time_changed",
     [](const Station& s) {
         const std::string sent = std::to_string(s.clock.unixSeconds);
         return Replaced(Signed(s, {}), ":1:" + sent + ":", ":1:" + std::to_string(s.clock.unixSeconds - 1) + ":");
     },
     Admin, false, u"", u"неверна: сообщение изменено"},
    {"recipient_changed",
     [](const Station& s) { return Replaced(Signed(s, {.recipient = ThatPc}), ":10.0.0.8:", ":10.0.0.7:"); }, Admin,
     false, u"", u"неверна: сообщение изменено"},
    {"meant_for_another_pc", [](const Station& s) { return Signed(s, {.recipient = ThatPc}); }, Admin, false, u"",
     u"адресовано другому компьютеру (10.0.0.8)"},
    {"sent_to_loopback_here", [](const Station& s) { return Signed(s, {.recipient = 0x7F000001}); }, 0x7F000001, false,
     u"Служба ИТ", u"подтверждено: "},
    {"loopback_copy_from_the_network", [](const Station& s) { return Signed(s, {.recipient = 0x7F000001}); }, Elsewhere,
     false, u"", u"адресовано другому компьютеру (127.0.0.1)"},
    {"replayed_inside_the_window", [](const Station& s) { return Signed(s, {}); }, Elsewhere, true, u"",
     u"повтор: это сообщение уже было подтверждено"},
    {"replayed_outside_the_window", [](const Station& s) { return Signed(s, {.ageSeconds = 36 * 60}); }, Elsewhere,
     false, u"", u"устарела: отправлено по часам отправителя на 36 мин раньше"},
    {"sent_from_a_clock_ahead", [](const Station& s) { return Signed(s, {.ageSeconds = -6 * 60}); }, Admin, false, u"",
     u"устарела: отправлено по часам отправителя на 6 мин позже"},
    {"late_resend_inside_the_window", [](const Station& s) { return Signed(s, {.ageSeconds = 34 * 60}); }, Admin, false,
     u"Служба ИТ", u"подтверждено: "},
    {"crlf_against_lf_text",
     [](const Station& s) { return Replaced(Signed(s, {.text = u"Сервер 1С\nперезагрузится"}), "1С\n", "1С\r\n"); },
     Admin, false, u"Служба ИТ", u"подтверждено: "},
    {"windows_1251_against_utf8",
     [](const Station& s) {
         // The same words in the legacy code page, without IPMSG_UTF8OPT.
         const std::string utf8 = Signed(s, {});
         const std::string text = unicode::Utf8FromUtf16(u"Сервер 1С перезагрузится в 18:00");
         return Replaced(Replaced(utf8, text, s.cp1251.Encode(u"Сервер 1С перезагрузится в 18:00")),
                         CommandField(ipmsg::SendMsg | ipmsg::SendCheckOpt | ipmsg::Utf8Opt),
                         CommandField(ipmsg::SendMsg | ipmsg::SendCheckOpt));
     },
     Admin, false, u"Служба ИТ", u"подтверждено: "},
};

class SignatureCases : public ::testing::TestWithParam<Case> {};

// Shown marked, acknowledged, journalled; and under OnlyTrusted anything
// not confirmed is neither shown nor acknowledged, and a signed one hears why.
TEST_P(SignatureCases, WhatTheWindowShowsTheSenderHearsAndTheJournalSays) {
    const Case& c = GetParam();
    for (const bool onlyTrusted : {false, true}) {
        SCOPED_TRACE(onlyTrusted ? "OnlyTrusted" : "everyone");
        Station station = Receiving(onlyTrusted);
        station.receiver.CheckSignaturesWith(Check, ThisHere());
        const std::string datagram = c.datagram(station);
        if (c.sentBefore) {
            ASSERT_EQ(Deliver(station, datagram).confirmedBy, u"Служба ИТ");
            station.Advance(60'000);
        }
        const Outcome outcome = Deliver(station, datagram, c.from);
        const bool confirmed = !c.mark.empty();
        EXPECT_EQ(outcome.confirmedBy, c.mark);
        EXPECT_EQ(outcome.shown, confirmed || !onlyTrusted);
        EXPECT_EQ(outcome.acknowledged, confirmed || !onlyTrusted);
        const bool isSigned = datagram.find("\nTavrixSign:") != std::string::npos;
        EXPECT_EQ(outcome.refusal, onlyTrusted && !confirmed && isSigned);
        EXPECT_EQ(outcome.signature.substr(0, c.signature.size()), c.signature)
            << std::string(unicode::Utf8FromUtf16(outcome.signature));
    }
}

INSTANTIATE_TEST_SUITE_P(Signatures, SignatureCases, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A sender's copy sent again is acknowledged and not shown twice, as
// before; the same message from another PC is a replay.
TEST(SignedCopies, ACopyIsADuplicateAndTheSameFromElsewhereAReplay) {
    Station station = Receiving(false);
    station.receiver.CheckSignaturesWith(Check, ThisHere());
    const std::string datagram = Signed(station, {});
    EXPECT_EQ(Deliver(station, datagram).confirmedBy, u"Служба ИТ");
    station.Advance(20 * 60'000);
    const Outcome copy = Deliver(station, datagram);
    EXPECT_TRUE(copy.acknowledged);
    EXPECT_FALSE(copy.shown);
    EXPECT_TRUE(copy.signature.empty()) << "a copy is not journalled again";
    const Outcome replay = Deliver(station, datagram, Elsewhere);
    EXPECT_TRUE(replay.shown);
    EXPECT_EQ(replay.confirmedBy, u"");
    EXPECT_EQ(station.receiver.Waiting().size(), 2u);
}

// What one run of the receiver appended to its keys file.
std::string KeysFileOf(const std::vector<Action>& actions) {
    std::string file;
    for (const Action& action : actions) {
        if (action.kind == Action::Kind::DuplicateKey) file += action.bytes;
    }
    return file;
}

// Netrecv restarted (a logoff, a crash) between the message and its
// captured copy: the copy inside the window is still a replay, and one sent
// later is stale, as without the restart.
TEST(SignedCopies, AReplayAfterARestartIsStillSeen) {
    Station first = Receiving(false);
    first.receiver.CheckSignaturesWith(Check, ThisHere());
    const std::string datagram = Signed(first, {});
    const std::string file = KeysFileOf(first.Send(datagram, Admin));
    ASSERT_EQ(first.receiver.Waiting().back().confirmedBy, u"Служба ИТ");

    struct Restart {
        std::uint64_t afterMinutes;
        std::u16string signature;
    };
    for (const Restart& restart : {Restart{20, u"повтор: это сообщение уже было подтверждено"},
                                   Restart{36, u"устарела: отправлено по часам отправителя на 36 мин раньше"}}) {
        Station restarted = Receiving(false);
        restarted.clock = first.clock;
        restarted.Advance(restart.afterMinutes * 60'000);
        restarted.receiver.LoadKeys(file, restarted.clock.unixSeconds);
        restarted.receiver.CheckSignaturesWith(Check, ThisHere());
        const Outcome replay = Deliver(restarted, datagram, Elsewhere);
        EXPECT_TRUE(replay.shown) << restart.afterMinutes;
        EXPECT_EQ(replay.confirmedBy, u"") << restart.afterMinutes;
        EXPECT_EQ(replay.signature.substr(0, restart.signature.size()), restart.signature) << restart.afterMinutes;
    }
}

// The seen set of a run that restarted twice: what the first run kept, the
// second keeps again when its file is written over.
TEST(SignedCopies, TheSeenSetOutlivesTheKeysFileBeingWrittenOver) {
    Station first = Receiving(false);
    first.receiver.CheckSignaturesWith(Check, ThisHere());
    const std::string datagram = Signed(first, {});
    std::string file = KeysFileOf(first.Send(datagram, Admin));
    Station second = Receiving(false);
    second.clock = first.clock;
    second.receiver.LoadKeys(file, second.clock.unixSeconds);
    second.receiver.CheckSignaturesWith(Check, ThisHere());
    // Unsigned chatter until the file wants writing over.
    std::optional<std::string> rewrite;
    for (std::uint32_t packet = 1; !rewrite && packet < 4 * MaxDuplicateKeys; ++packet) {
        file += KeysFileOf(second.Send(Signed(second, {.packet = packet, .signer = nullptr}), Admin));
        second.receiver.Read(0, second.clock);
        rewrite = second.receiver.KeysRewrite();
    }
    ASSERT_TRUE(rewrite);
    Station third = Receiving(false);
    third.clock = second.clock;
    third.receiver.LoadKeys(*rewrite, third.clock.unixSeconds);
    third.receiver.CheckSignaturesWith(Check, ThisHere());
    EXPECT_EQ(Deliver(third, datagram, Elsewhere).signature, u"повтор: это сообщение уже было подтверждено");
}

// The seen set holds what a pinned key confirmed, while its time is in the
// window and no more than its bound, the oldest going first.
std::string Numbered(std::size_t i) {
    std::string signature = "signature ";
    signature += std::to_string(i);
    return signature;
}

TEST(SeenSignatures, BoundedByCountAndByTheWindow) {
    SeenSignatures seen;
    for (std::size_t i = 0; i <= MaxSeenSignatures; ++i) seen.Add(Numbered(i), 5000, 1000);
    EXPECT_EQ(seen.Size(), MaxSeenSignatures);
    EXPECT_FALSE(seen.Contains(Numbered(0)));
    EXPECT_TRUE(seen.Contains(Numbered(1)));
    EXPECT_TRUE(seen.Contains(Numbered(MaxSeenSignatures)));
    seen.Add("later", 9000, 5000);
    EXPECT_EQ(seen.Size(), 1u) << "those whose window ended are gone";
    EXPECT_FALSE(seen.Contains(Numbered(1)));
}

// The seen set's lines of the keys file read back: whole ones whose
// window is still open, none ending later than a clock set back allows,
// no more than the bound, the newest kept; the duplicate keys' own lines
// (all a file of the version before had) are left to their reader, which
// in turn passes over the seen set's.
TEST(SeenSignatures, ReadBackFromTheKeysFile) {
    const std::uint64_t now = 1767225600;
    SeenSignatures seen;
    std::string file = "1767225000 00000000000000aa\n";  // a duplicate key's line
    file += seen.Add("open", now + 600, now);
    file += seen.Add("closing", now + 60, now);
    file += seen.Add("far ahead", now + 90'000, now);
    EXPECT_EQ(seen.Add("open", now + 600, now), "") << "in already: no second line";

    SeenSignatures reread;
    reread.Load(file + "seen 1767226200 00000000\nseen 1767226200\n", now + 120, now + 3000);
    EXPECT_EQ(reread.Size(), 2u) << "neither the closed nor the cut short lines, nor the key's";
    // What it holds, as its rewrite writes it: the far one's end brought in.
    const std::string again = reread.Rewrite();
    for (const auto& [at, held] : {std::pair{now + 599, 2u}, {now + 2999, 1u}, {now + 3000, 0u}}) {
        SeenSignatures later;
        later.Load(again, at, now + 90'000);
        EXPECT_EQ(later.Size(), held) << at - now << "\n" << again;
    }

    DuplicateKeys keys;
    keys.Load(file, now);
    EXPECT_EQ(keys.Size(), 1u);
    EXPECT_TRUE(keys.Contains(0xaa, now));

    SeenSignatures many;
    std::string lines;
    for (std::size_t i = 0; i <= MaxSeenSignatures; ++i) lines += many.Add(Numbered(i), now + 600, now);
    SeenSignatures bounded;
    bounded.Load(lines, now, now + 3000);
    EXPECT_EQ(bounded.Size(), MaxSeenSignatures);
    EXPECT_EQ(bounded.Rewrite(), many.Rewrite()) << "the same newest ones, in the same order";
}

// The unread messages come back from the store at start with their marks.
TEST(SignedCopies, TheMarkComesBackFromTheJournal) {
    Station station = Receiving(false);
    station.receiver.CheckSignaturesWith(Check, ThisHere());
    std::vector<JournalRecord> records;
    for (const std::string& datagram : {Signed(station, {}), Signed(station, {.packet = 70002, .signer = nullptr})}) {
        for (const Action& action : station.Send(datagram)) {
            if (action.kind != Action::Kind::Journal) continue;
            records.push_back(*ParseJournalLine(std::string_view(action.bytes).substr(0, action.bytes.find('\n'))));
        }
    }
    Station restarted = Receiving(false);
    restarted.receiver.Restore(records);
    ASSERT_EQ(restarted.receiver.Waiting().size(), 2u);
    EXPECT_EQ(restarted.receiver.Waiting()[0].confirmedBy, u"Служба ИТ");
    EXPECT_EQ(restarted.receiver.Waiting()[1].confirmedBy, u"");
}

}  // namespace
