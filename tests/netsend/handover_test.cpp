// The hand-over without the platform: what travels on the pipe and how much
// of it is trusted, and what a copy does when the courier is busy, closing
// or gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipmsg/packet_number.h"
#include "netsend/core/handover_bounds.h"
#include "netsend/core/handover_boxes.h"
#include "netsend/core/handover_plan.h"
#include "netsend/core/handover_wire.h"
#include "netsend/core/process_standing.h"
#include "unicode/utf8.h"

using unicode::Utf8FromUtf16;

using namespace netsend;
using namespace std::string_literals;

namespace {

// The values travel through the encoder and must come back as they are. The name is Cyrillic, so
// it shows a loss in narrowing to bytes, and 2000 ms differs from the default wait of 3000 that
// the bounds test below counts with. wtsTimeoutMs stays unset, so a test can also see a default
// travel.
Settings Custom() {
    Settings settings;
    settings.transports = {Transport::Ipmsg};
    settings.senderName = u"Бухгалтерия";
    settings.ipmsgTimeoutMs = 2000;
    settings.ipmsgAttempts = 3;
    return settings;
}

// Each job goes through EncodeJob and straight back through DecodeJob, so the two halves are
// checked against each other and not against fixed bytes. A change of layout made alike in both
// would pass here; the tests with literal tags and offsets are what pin the bytes.
TEST(HandOverJob, CarriesRecipientTextAndSettingsExactly) {
    // Quotes, slashes and a CR LF would mean something to a command line or an ini file. Here they
    // are plain text, and nothing may be unquoted, split at the slash or turned into another line
    // end.
    const std::u16string text = u"Текст / с \"кавычками\" /и слэшами\r\nвторая строка";
    const std::optional<Job> job = DecodeJob(EncodeJob(u"BUH-01", text, Custom()));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->command.recipient, u"BUH-01");
    EXPECT_EQ(job->command.text, text);
    EXPECT_EQ(job->settings.transports, std::vector<Transport>{Transport::Ipmsg});
    EXPECT_EQ(job->settings.senderName, u"Бухгалтерия");
    EXPECT_EQ(job->settings.ipmsgTimeoutMs, 2000u);
    EXPECT_EQ(job->settings.ipmsgAttempts, 3u);
    EXPECT_EQ(job->settings.wtsTimeoutMs, Settings{}.wtsTimeoutMs);

    // Recipient and text are both at their limits in one job. MaxJobBytes has to leave room for
    // the two together, or a message that the separate limits allow would be refused on the pipe.
    const std::u16string longest(MaxTextLength, u'я');
    const std::optional<Job> big = DecodeJob(EncodeJob(std::u16string(MaxRecipientLength, u'Ж'), longest, Settings{}));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->command.text, longest);
}

// The number is an optional tail. A job encoded without one still decodes and reports packet 0,
// which stands for "not numbered" and not for a packet of that number. Single or group is
// independent of the tail, so the loops try all four pairs with sentBefore at the largest number
// allowed.
TEST(HandOverJob, CarriesTheMessagesOwnNumberAndWhetherItWentOutBefore) {
    const std::optional<Job> bare = DecodeJob(EncodeJob(u"PC", u"hi", Settings{}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->number.packet, 0u) << "an older copy's job: the courier numbers it";
    for (const bool sentBefore : {false, true}) {
        for (const bool single : {false, true}) {
            const std::optional<Job> job =
                DecodeJob(EncodeJob(u"PC", u"hi", Settings{}, single, {ipmsg::MaxPacketNumber, sentBefore}));
            ASSERT_TRUE(job);
            EXPECT_EQ(job->number.packet, ipmsg::MaxPacketNumber);
            EXPECT_EQ(job->number.sentBefore, sentBefore);
            EXPECT_EQ(job->kind, single ? JobKind::Single : JobKind::Group);
        }
    }
    // A number no receiver reads the same, or flags that mean nothing.
    std::string above = EncodeJob(u"PC", u"hi", Settings{}, false, {7});
    // The tail is eight bytes: the packet number, then the flags, four bytes each with the low
    // byte first. size - 5 is therefore the top byte of the number, and 0x80 there turns 7 into
    // 0x80000007, beyond MaxPacketNumber.
    above[above.size() - 5] = static_cast<char>(0x80);
    std::string flags = EncodeJob(u"PC", u"hi", Settings{}, false, {7});
    // size - 4 is the low byte of the flags. Setting it to 2 raises a bit that DecodeJob doesn't
    // know, and it refuses the whole job instead of ignoring the bit.
    flags[flags.size() - 4] = 2;
    const std::string numbered = EncodeJob(u"PC", u"hi", Settings{}, false, {7});
    // The last two have a tail of the wrong length: four bytes, a number without its flags, and
    // twelve. A job may end before the tail or after all eight bytes of it, but nowhere else.
    for (const std::string& bytes : {above, flags, numbered.substr(0, numbered.size() - 4), numbered + "xxxx"}) {
        EXPECT_FALSE(DecodeJob(bytes));
    }
    // The unaltered bytes must decode, or the four refusals above could come from something other
    // than the change made to each.
    EXPECT_TRUE(DecodeJob(numbered));
}

// The pipe's bytes get the same limits as a user's own input, so the courier can't be handed a job
// that no command line could have asked for. A refusal is an empty optional for the whole job,
// with no part of it kept.
TEST(HandOverJob, RefusesWhatACommandLineOrNetsendIniCouldNotBe) {
    const std::string good = EncodeJob(u"PC", u"hi", Settings{});
    std::string wrongTag = good;
    // Only the last character of the tag changes, giving "NSJ2": the digit is compared like the
    // letters, and a job of another form isn't read as this one.
    wrongTag[3] = '2';
    std::string lengthsLie = good;
    // Byte 4 is the first after the four-byte tag, where the lengths begin. With one more there,
    // the lengths claim more than the bytes hold, and the decoder must notice before it reads past
    // the end.
    lengthsLie[4] = static_cast<char>(lengthsLie[4] + 1);
    Settings outOfRange;
    outOfRange.ipmsgAttempts = 99;
    // The bad recipients, texts and settings are passed through EncodeJob, yet it is DecodeJob's
    // answer that is checked: the reading side may not count on the writer having looked. "huge"
    // is the tag and MaxJobBytes zeros, four bytes over the limit.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"tag only", "NSJ1"},
        {"another tag", wrongTag},
        {"lengths that do not add up", lengthsLie},
        {"cut short", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
        {"no recipient", EncodeJob(u"", u"hi", Settings{})},
        {"blank recipient", EncodeJob(u"   ", u"hi", Settings{})},
        {"help, not a send", EncodeJob(u"?", u"hi", Settings{})},
        {"recipient too long", EncodeJob(std::u16string(MaxRecipientLength + 1, u'a'), u"hi", Settings{})},
        {"text too long", EncodeJob(u"PC", std::u16string(MaxTextLength + 1, u'a'), Settings{})},
        {"settings out of range", EncodeJob(u"PC", u"hi", outOfRange)},
        {"huge", "NSJ1"s + std::string(MaxJobBytes, '\0')},
    };
    for (const auto& c : cases) EXPECT_FALSE(DecodeJob(c.bytes)) << c.name;
}

TEST(HandOverReplies, OnlyTheirOwnFormsAndRealExitCodes) {
    // An accepted reply is the tag alone or the tag and four bytes of waiting time, so "NSA1" with
    // three bytes is refused. A refusal has no such tail, and even four zero bytes after it are
    // too many. Literals with zero bytes in them need the s suffix, since a plain literal would
    // end at the first zero.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<Reply> reply;
        std::uint32_t queuedMs;
    } cases[] = {
        {"accepted", EncodeReply(Reply::Accepted), Reply::Accepted, 0},
        {"accepted behind turns of others", EncodeReply(Reply::Accepted, 123456), Reply::Accepted, 123456},
        {"accepted, saying nothing of turns", "NSA1", Reply::Accepted, 0},
        {"refused", EncodeReply(Reply::Refused), Reply::Refused, 0},
        {"cut short", "NSA", std::nullopt, 0},
        {"one byte more", "NSA1x", std::nullopt, 0},
        {"turns cut short", "NSA1\1\2\3", std::nullopt, 0},
        {"refused with more", "NSR1\0\0\0\0"s, std::nullopt, 0},
    };
    // With no turns to tell, "accepted" is the bare tag an older build reads.
    EXPECT_EQ(EncodeReply(Reply::Accepted), "NSA1");
    for (const auto& c : cases) {
        const std::optional<Answer> answer = DecodeReply(c.bytes);
        // ASSERT and not EXPECT, because the lines below dereference both optionals: once they
        // agree, a present answer means a present c.reply. A mismatch ends the test, so the cases
        // after it don't run.
        ASSERT_EQ(answer.has_value(), c.reply.has_value()) << c.name;
        if (!answer) continue;
        EXPECT_EQ(answer->reply, *c.reply) << c.name;
        EXPECT_EQ(answer->queuedMs, c.queuedMs) << c.name;
    }
    // 1 is a blank line's, whose copy tells its group so.
    for (int code : {0, 1, 3, 4, 5, 6, 7}) {
        const std::optional<CopyOutcome> outcome = DecodeCopyOutcome(EncodeOutcome(code));
        ASSERT_TRUE(outcome) << code;
        EXPECT_EQ(outcome->exitCode, code);
    }
    // EncodeOutcome writes these codes without complaint, and DecodeCopyOutcome turns them down. A
    // copy ends with the code it reads, so a code outside the known set must not get through as an
    // exit code.
    for (int code : {2, 8, -1}) EXPECT_FALSE(DecodeCopyOutcome(EncodeOutcome(code))) << code;
    // Three of the code's four bytes. Filling in the missing one would read as code 0, a delivery
    // reported from a cut reply.
    EXPECT_FALSE(DecodeCopyOutcome("NSO1\0\0\0"s));
}

TEST(HandOverReplies, AnOutcomeMayCarryTheSingleSendsBoxAndTheBareFormStillReads) {
    const std::u16string box = u"Сообщение для «PC» не доставлено.\r\n\r\nКод завершения: 4.";
    // Text follows the code as two-byte units with no length of its own; its end is the end of the
    // message. An odd byte is thus half a unit and is refused. The sides treat excess differently:
    // the encoder cuts a long text to MaxOutcomeTextUnits, while the decoder refuses bytes that
    // hold even one unit more.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<int> code;
        std::u16string text;
    } cases[] = {
        {"the bare code, as an older build sends it", "NSO1\4\0\0\0"s, 4, u""},
        {"encoded without text is the bare form", EncodeOutcome(0), 0, u""},
        {"with the box's text", EncodeOutcome(4, box), 4, box},
        {"a text of the largest size", EncodeOutcome(7, std::u16string(MaxOutcomeTextUnits, u'я')), 7,
         std::u16string(MaxOutcomeTextUnits, u'я')},
        {"a longer text is cut to it", EncodeOutcome(7, std::u16string(MaxOutcomeTextUnits + 5, u'я')), 7,
         std::u16string(MaxOutcomeTextUnits, u'я')},
        {"half a unit of text", "NSO1\4\0\0\0x"s, std::nullopt, u""},
        {"more than any box", "NSO1\4\0\0\0"s + std::string(2 * MaxOutcomeTextUnits + 2, 'x'), std::nullopt, u""},
        {"a code no delivery ends with, with text", EncodeOutcome(2, box), std::nullopt, u""},
        {"another tag", "NSA1\4\0\0\0"s, std::nullopt, u""},
    };
    // Only "NSO1" and the code when there is nothing to show: what an older copy reads.
    EXPECT_EQ(EncodeOutcome(4), "NSO1\4\0\0\0"s);
    for (const auto& c : cases) {
        const std::optional<CopyOutcome> outcome = DecodeCopyOutcome(c.bytes);
        ASSERT_EQ(outcome.has_value(), c.code.has_value()) << c.name;
        if (!outcome) continue;
        EXPECT_EQ(outcome->exitCode, *c.code) << c.name;
        // The comparison is made inside EXPECT_TRUE, so a failure gives the case's name and
        // doesn't print a text of up to MaxOutcomeTextUnits units.
        EXPECT_TRUE(outcome->text == c.text) << c.name;
    }
}

// Three kinds of job share one decoder. A settled line has its own tag, "NSK1", then four bytes of
// what became of it, four of the name's length in units, the name, and optionally a text with a
// length of its own. A blank line must come without a name, the other two outcomes must have one.
TEST(HandOverJob, TellsAGroupsCopyASingleSendAndASettledLine) {
    // Offsets behind two of the refusals: for "." and "ab" the header, name and text length take 4
    // + 4 + 4 + 2 + 4 = 18 bytes, so the cut at 19 leaves one byte of a four-byte text. A text
    // length of zero is refused too, so a line without a message has to leave the length out
    // altogether.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<JobKind> kind;
        std::u16string recipient;
        Settled settled;
        std::u16string text = {};  // what a settled line carries for the group's record
    } cases[] = {
        {"a group's copy", EncodeJob(u"PC", u"hi", Settings{}), JobKind::Group, u"PC", Settled::ShownHere},
        {"a single send", EncodeJob(u"PC", u"hi", Settings{}, true), JobKind::Single, u"PC", Settled::ShownHere},
        {"shown on this PC", EncodeSettledJob(Settled::ShownHere, u"localhost"), JobKind::Settled, u"localhost",
         Settled::ShownHere},
        {"not shown on this PC", EncodeSettledJob(Settled::NotShownHere, u"."), JobKind::Settled, u".",
         Settled::NotShownHere},
        {"a blank line", EncodeSettledJob(Settled::BlankLine, u""), JobKind::Settled, u"", Settled::BlankLine},
        {"shown here, with the message", EncodeSettledJob(Settled::ShownHere, u"localhost", u"Собрание в 15:00"),
         JobKind::Settled, u"localhost", Settled::ShownHere, u"Собрание в 15:00"},
        {"a blank line, with the message", EncodeSettledJob(Settled::BlankLine, u"", u"всем"), JobKind::Settled, u"",
         Settled::BlankLine, u"всем"},
        {"the longest message", EncodeSettledJob(Settled::ShownHere, u".", std::u16string(MaxTextLength, u'я')),
         JobKind::Settled, u".", Settled::ShownHere, std::u16string(MaxTextLength, u'я')},
        {"a message too long", EncodeSettledJob(Settled::ShownHere, u".", std::u16string(MaxTextLength + 1, u'я')),
         std::nullopt, u"", {}},
        {"a message's length that does not add up", EncodeSettledJob(Settled::ShownHere, u".", u"ab").substr(0, 19),
         std::nullopt, u"", {}},
        {"a message's length cut short", "NSK1\0\0\0\0\1\0\0\0.\0\1\0"s, std::nullopt, u"", {}},
        {"a message of no units", "NSK1\0\0\0\0\1\0\0\0.\0\0\0\0\0"s, std::nullopt, u"", {}},
        {"a blank line with a name", EncodeSettledJob(Settled::BlankLine, u"PC"), std::nullopt, u"", {}},
        {"shown here, for nobody", EncodeSettledJob(Settled::ShownHere, u""), std::nullopt, u"", {}},
        {"a name with spaces at its ends", EncodeSettledJob(Settled::ShownHere, u" localhost"), std::nullopt, u"", {}},
        {"a name too long", EncodeSettledJob(Settled::ShownHere, std::u16string(MaxRecipientLength + 1, u'a')),
         std::nullopt, u"", {}},
        {"an unknown kind", "NSK1\3\0\0\0\0\0\0\0"s, std::nullopt, u"", {}},
        {"lengths that do not add up", "NSK1\0\0\0\0\2\0\0\0a\0"s, std::nullopt, u"", {}},
        {"cut short", "NSK1\2\0\0"s, std::nullopt, u"", {}},
        {"a single send with no recipient", EncodeJob(u"", u"hi", Settings{}, true), std::nullopt, u"", {}},
    };
    for (const auto& c : cases) {
        const std::optional<Job> job = DecodeJob(c.bytes);
        ASSERT_EQ(job.has_value(), c.kind.has_value()) << c.name;
        if (!job) continue;
        EXPECT_EQ(job->kind, *c.kind) << c.name;
        EXPECT_TRUE(job->command.recipient == c.recipient) << c.name;
        // settled has a meaning for this kind alone. In the rows for group and single sends its
        // value just fills the column and isn't compared; those are checked by command.group
        // instead, which must agree with the kind.
        if (job->kind == JobKind::Settled) {
            EXPECT_EQ(job->settled, c.settled) << c.name;
            EXPECT_TRUE(job->command.text == c.text) << c.name;
        } else {
            EXPECT_EQ(job->command.group, job->kind == JobKind::Group) << c.name;
        }
    }
    // Every job of an older build is a group copy's, as it was.
    EXPECT_EQ(EncodeJob(u"PC", u"hi", Settings{}).substr(0, 4), "NSJ1");
    // The code each settled line adds to its group: shown counts as delivered, not shown as the
    // general failure 7, and a blank line as 1, which is why DecodeCopyOutcome has to accept 1.
    EXPECT_EQ(SettledResult(Settled::ShownHere).exitCode, 0);
    EXPECT_EQ(SettledResult(Settled::NotShownHere).exitCode, 7);
    EXPECT_EQ(SettledResult(Settled::BlankLine).exitCode, 1);
}

// Not zero, so that elapsed time and clock time differ. The busy event at 1000 + 29999 = 30999
// must still give TryAgain; a plan that compared the clock itself with 30000 would give up there.
constexpr std::uint64_t Start = 1000;
constexpr std::uint64_t BusyBound = 30000;

// The plan holds no pipe and no clock: events and times go in, moves come out. Two limits work
// side by side. Vanished and NoCourier use up MaxTries and end in DeliverAlone; Busy and Stalled
// prove that a courier is there, so they are limited by time and end in ReportBusyCourier. A
// courier lost after accepting is tried again, but one that is merely silent is not, since it may
// still deliver and the message would go out twice.
TEST(HandOverPlan, WhatACopyDoesWhenTheCourierIsBusyClosingOrGone) {
    using E = HandOverEvent;
    using M = HandOverMove;
    // `count` times the event, `stepMs` apart from `fromMs` on.
    const auto times = [](std::size_t count, E event, std::uint64_t fromMs = Start, std::uint64_t stepMs = 0) {
        std::vector<std::pair<E, std::uint64_t>> steps;
        for (std::size_t i = 0; i < count; ++i) steps.push_back({event, fromMs + i * stepMs});
        return steps;
    };
    // steps is taken by value and extended, so the two traces run one after the other into the
    // same plan.
    const auto then = [](std::vector<std::pair<E, std::uint64_t>> steps,
                         const std::vector<std::pair<E, std::uint64_t>>& more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    const auto moves = [](std::size_t count, M move, std::vector<M> last = {}) {
        std::vector<M> all(count, move);
        all.insert(all.end(), last.begin(), last.end());
        return all;
    };
    // The bound counts as passed when it is reached: 30999 still tries again, 31000 reports. In
    // the long busy case the 300th event falls at 1000 + 299 * 99 = 30601, inside the bound,
    // though 300 is far more than the tries allowed. The stalled case needs its MaxTries * 3
    // events, a second apart, to stay inside it as well, so raising MaxTries may call for a
    // shorter step.
    const struct {
        const char* name;
        std::vector<std::pair<E, std::uint64_t>> events;
        std::vector<M> moves;
        bool pipeNotOurs = false;
    } cases[] = {
        {"handed over", times(1, E::Outcome), {M::Done}},
        {"no courier: becomes one", times(1, E::NoCourier), {M::BecomeCourier}},
        {"lost the race to become one, then handed over",
         then(times(1, E::NoCourier), times(1, E::Outcome)),
         {M::BecomeCourier, M::Done}},
        {"refused while the report is prepared: becomes the next courier",
         then(times(1, E::Refused), times(1, E::NoCourier)),
         {M::TryAgain, M::BecomeCourier}},
        {"the courier vanished with the job: delivers it itself",
         then(times(1, E::LostAfterAccepted), times(1, E::NoCourier)),
         {M::TryAgain, M::BecomeCourier}},
        {"a courier that never takes a job: delivers alone in the end", times(HandOver::MaxTries, E::Vanished),
         moves(HandOver::MaxTries - 1, M::TryAgain, {M::DeliverAlone})},
        {"the pipe cannot be made: delivers alone in the end", times(HandOver::MaxTries, E::NoCourier),
         moves(HandOver::MaxTries - 1, M::BecomeCourier, {M::DeliverAlone})},
        {"busy hundreds of times with a courier that serves others: still hands over",
         then(times(300, E::Busy, Start, 99), times(1, E::Outcome, Start + 29900)),
         moves(300, M::TryAgain, {M::Done})},
        {"busy past the bound: ends as not sent, without waiting for the port",
         then(times(2, E::Busy, Start, BusyBound - 1), times(1, E::Busy, Start + BusyBound)),
         {M::TryAgain, M::TryAgain, M::ReportBusyCourier}},
        {"no instance comes free, try after try: waits, never alone while the pipe is there",
         then(times(HandOver::MaxTries * 3, E::Stalled, Start, 1000), times(1, E::Stalled, Start + BusyBound)),
         moves(HandOver::MaxTries * 3, M::TryAgain, {M::ReportBusyCourier})},
        {"a pipe held by another program: delivers alone at once", times(1, E::NotOurs), {M::DeliverAlone}, true},
        {"busy, then held by another program", then(times(1, E::Busy), times(1, E::NotOurs)),
         {M::TryAgain, M::DeliverAlone}, true},
        {"accepted, then silent past the bound: ends as not answered, not delivered again", times(1, E::Overdue),
         {M::ReportSilentCourier}},
    };
    for (const auto& c : cases) {
        // A new plan for each case, because tries add up inside it and would carry over to the
        // next.
        HandOver plan(Start, BusyBound);
        std::vector<M> made;
        for (const auto& [event, at] : c.events) made.push_back(plan.After(event, at));
        EXPECT_EQ(made, c.moves) << c.name;
        // DeliverAlone is reached both by running out of tries and by meeting another program's
        // pipe. PipeNotOurs tells the two apart once the last move is made.
        EXPECT_EQ(plan.PipeNotOurs(), c.pipeNotOurs) << c.name;
    }
}

// The three facts are not weighed alike. The pipe's owner must be known and be this user; the
// process's user and the session may be untold, but once told they must match. So an unknown owner
// is refused, while an unknown process is accepted.
TEST(HandOverTrust, OnlyThisUsersOwnCourierInThisSession) {
    // Any session but 0 serves here, since the last case uses 0 as a known session that differs,
    // not as a mark for "unknown".
    constexpr std::uint32_t Own = 3;
    const struct {
        const char* name;
        PipeServer server;
        bool ours;
    } cases[] = {
        {"owned by this user, its process this user's, in this session", {true, true, Own}, true},
        {"owned by this user, the platform telling nothing more", {true, std::nullopt, std::nullopt}, true},
        {"owned by this user, its process not to be opened", {true, std::nullopt, Own}, true},
        {"owned by another user", {false, true, Own}, false},
        {"made without an owner: the token's default (a group, or Administrators)", {false, std::nullopt, Own}, false},
        {"an owner that cannot be read", {std::nullopt, true, Own}, false},
        {"owned by this user, served by another user's process", {true, false, Own}, false},
        {"owned by this user, served from another session", {true, true, Own + 1}, false},
        {"this user's, another session, process unknown", {true, std::nullopt, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsOurCourier(c.server, Own), c.ours) << c.name;
}

// The receiver that would relay the port has no owner to vouch for it: the
// platform must tell both its user and its session.
TEST(ProcessStanding, ThisUsersInThisSessionOnlyAsThePlatformTellsIt) {
    constexpr std::uint32_t Own = 3;
    // The same two facts as in the pipe's check, with the opposite rule for silence: there an
    // untold user or session passes on the strength of the owner, here either one missing is
    // enough to refuse.
    const struct {
        const char* name;
        ProcessStanding process;
        bool ours;
    } cases[] = {
        {"this user's, in this session", {true, Own}, true},
        {"another user's", {false, Own}, false},
        {"not to be opened: whose it is untold", {std::nullopt, Own}, false},
        {"another session", {true, Own + 1}, false},
        {"session untold", {true, std::nullopt}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsThisUsersInThisSession(c.process, Own), c.ours) << c.name;
}

// Sets just the fields the bounds are worked out from; the sender's name and the number of
// attempts keep their defaults.
Settings With(std::vector<Transport> transports, std::uint32_t ipmsgTimeoutMs, std::uint32_t portWaitMs,
              std::uint32_t wtsTimeoutMs) {
    Settings settings;
    settings.transports = std::move(transports);
    settings.ipmsgTimeoutMs = ipmsgTimeoutMs;
    settings.portWaitMs = portWaitMs;
    settings.wtsTimeoutMs = wtsTimeoutMs;
    return settings;
}

// The bound on the outcome is the sum of what each chosen transport may take, plus the margin: the
// Terminal Services wait, and for IP Messenger the name lookup, the wait for the port and one
// ipmsgTimeoutMs. Too short a sum would have a copy report silence while its courier is still at
// work.
TEST(HandOverBounds, AsLongAsTheJobCanTakeAndNoLonger) {
    using T = Transport;
    constexpr std::uint64_t Margin = OutcomeMarginMs;
    constexpr std::uint64_t Lookup = NameLookupBoundMs;
    // A turn is ipmsgTimeoutMs, or 0 without IP Messenger. Two messages ahead at 3000 ms each make
    // the 6000 added to the outcome's bound, and a claim of 0xFFFFFFFF adds MaxQueuedMs at most.
    // The busy bound is portWaitMs but not less than MinBusyBoundMs: 60000 stays, while 1000 and 0
    // are raised. It follows portWaitMs even for Terminal Services alone.
    const struct {
        const char* name;
        Settings settings;
        std::uint32_t queuedMs;
        std::uint64_t outcomeBound, turn, busyBound;
    } cases[] = {
        {"the defaults: Terminal Services, then IP Messenger", Settings{}, 0,
         10000 + Lookup + 60000 + 3000 + Margin, 3000, 60000},
        {"the other order takes as long", With({T::Ipmsg, T::Wts}, 3000, 60000, 10000), 0,
         10000 + Lookup + 60000 + 3000 + Margin, 3000, 60000},
        {"IP Messenger alone, short waits", With({T::Ipmsg}, 1200, 1000, 10000), 0, Lookup + 1000 + 1200 + Margin,
         1200, MinBusyBoundMs},
        {"Terminal Services alone: no port, no lookup, no turn", With({T::Wts}, 3000, 60000, 3000), 0, 3000 + Margin,
         0, 60000},
        {"two messages to the same PC before it", With({T::Ipmsg}, 3000, 0, 10000), 6000,
         Lookup + 3000 + 6000 + Margin, 3000, MinBusyBoundMs},
        {"a courier's word on turns is believed only so far", With({T::Ipmsg}, 3000, 0, 10000), 0xFFFFFFFF,
         Lookup + 3000 + MaxQueuedMs + Margin, 3000, MinBusyBoundMs},
        {"every bound at its largest", With({T::Wts, T::Ipmsg}, 60000, 600000, 120000), 0,
         120000 + Lookup + 600000 + 60000 + Margin, 60000, 600000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutcomeBoundMs(c.settings, c.queuedMs), c.outcomeBound) << c.name;
        EXPECT_EQ(TurnMs(c.settings), c.turn) << c.name;
        EXPECT_EQ(BusyBoundMs(c.settings), c.busyBound) << c.name;
    }
}

// The two boxes differ in what the user may conclude. A silent courier had accepted the job, so
// code 4 leaves delivery open and the text says it wasn't sent again; a busy one never took it, so
// code 7 says it wasn't sent. The milliseconds passed in must show up in the text.
TEST(HandOverBounds, ACopyThatEndsWithoutItsOutcomeSaysWhyInItsOwnBox) {
    const CopyBox silent = SilentCourierBox(u"BUH-01", 17200);
    EXPECT_EQ(silent.exitCode, 4);
    EXPECT_EQ(silent.title, u"Сообщение не доставлено");
    for (const char16_t* part : {u"«BUH-01»", u"курьеру Netsend", u"17200 мс", u"Ещё раз оно не отправлялось",
                                 u"Код завершения: 4."}) {
        EXPECT_NE(silent.text.find(part), std::u16string::npos) << Utf8FromUtf16(part);
    }
    const CopyBox busy = BusyCourierBox(u"BUH-01", 60000);
    EXPECT_EQ(busy.exitCode, 7);
    for (const char16_t* part : {u"«BUH-01»", u"не отправлено", u"курьер Netsend", u"60000 мс", u"Код завершения: 7."}) {
        EXPECT_NE(busy.text.find(part), std::u16string::npos) << Utf8FromUtf16(part);
    }
    for (bool outOfMemory : {true, false}) {
        const TransportOutcome interrupted = InterruptedOutcome(outOfMemory);
        EXPECT_EQ(interrupted.failure, Failure::Other);
        // Checks both directions at once: the word for memory must be in the reason when memory
        // ran out and must be missing when it didn't. The failure and the exit code are the same
        // either way, so the reason is where the two can be told apart.
        EXPECT_EQ(interrupted.reason.find(u"памяти") != std::u16string::npos, outOfMemory);
        EXPECT_EQ(ExitCodeFor(interrupted.failure), 7);
    }
}

}  // namespace
