// The courier's side of a burst without the platform: what travels on the
// pipe and how much of it is trusted, what a copy does when the courier is
// busy, closing or gone, when a burst ends, and its one report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netsend/core/handover.h"
#include "netsend/core/text.h"

using namespace netsend;
using namespace std::string_literals;

namespace {

Settings Custom() {
    Settings settings;
    settings.transports = {Transport::Ipmsg};
    settings.senderName = u"Бухгалтерия";
    settings.ipmsgTimeoutMs = 2000;
    settings.ipmsgAttempts = 3;
    return settings;
}

TEST(HandOverJob, CarriesRecipientTextAndSettingsExactly) {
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

    const std::u16string longest(MaxTextLength, u'я');
    const std::optional<Job> big = DecodeJob(EncodeJob(std::u16string(MaxRecipientLength, u'Ж'), longest, Settings{}));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->command.text, longest);
}

TEST(HandOverJob, RefusesWhatACommandLineOrNetsendIniCouldNotBe) {
    const std::string good = EncodeJob(u"PC", u"hi", Settings{});
    std::string wrongTag = good;
    wrongTag[3] = '2';
    std::string lengthsLie = good;
    lengthsLie[4] = static_cast<char>(lengthsLie[4] + 1);
    Settings outOfRange;
    outOfRange.ipmsgAttempts = 99;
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
    EXPECT_EQ(DecodeReply(EncodeReply(Reply::Accepted)), Reply::Accepted);
    EXPECT_EQ(DecodeReply(EncodeReply(Reply::Refused)), Reply::Refused);
    EXPECT_FALSE(DecodeReply("NSA"));
    EXPECT_FALSE(DecodeReply("NSA1x"));
    for (int code : {0, 3, 4, 5, 6, 7}) EXPECT_EQ(DecodeOutcome(EncodeOutcome(code)), code);
    for (int code : {1, 2, 8, -1}) EXPECT_FALSE(DecodeOutcome(EncodeOutcome(code))) << code;
    EXPECT_FALSE(DecodeOutcome("NSO1\0\0\0"s));
}

TEST(HandOverPlan, WhatACopyDoesWhenTheCourierIsBusyClosingOrGone) {
    using E = HandOverEvent;
    using M = HandOverMove;
    const struct {
        const char* name;
        std::vector<E> events;
        std::vector<M> moves;
    } cases[] = {
        {"handed over", {E::Outcome}, {M::Done}},
        {"no courier: becomes one", {E::NoCourier}, {M::BecomeCourier}},
        {"lost the race to become one, then handed over", {E::NoCourier, E::Outcome}, {M::BecomeCourier, M::Done}},
        {"busy, then handed over", {E::Busy, E::Outcome}, {M::TryAgain, M::Done}},
        {"refused while the report is prepared: becomes the next courier",
         {E::Refused, E::NoCourier},
         {M::TryAgain, M::BecomeCourier}},
        {"the courier vanished with the job: delivers it itself",
         {E::LostAfterAccepted, E::NoCourier},
         {M::TryAgain, M::BecomeCourier}},
        {"a courier that never answers: delivers alone in the end",
         std::vector<E>(HandOver::MaxTries, E::Vanished),
         [] {
             std::vector<M> moves(HandOver::MaxTries - 1, M::TryAgain);
             moves.push_back(M::DeliverAlone);
             return moves;
         }()},
        {"the pipe cannot be made: delivers alone in the end",
         std::vector<E>(HandOver::MaxTries, E::NoCourier),
         [] {
             std::vector<M> moves(HandOver::MaxTries - 1, M::BecomeCourier);
             moves.push_back(M::DeliverAlone);
             return moves;
         }()},
    };
    for (const auto& c : cases) {
        HandOver plan;
        std::vector<M> moves;
        for (E event : c.events) moves.push_back(plan.After(event));
        EXPECT_EQ(moves, c.moves) << c.name;
    }
}

DeliveryResult Delivered() { return {}; }

DeliveryResult FailedWith(Failure failure, std::u16string reason = u"причина.") {
    DeliveryResult result;
    result.exitCode = ExitCodeFor(failure);
    result.attempts.push_back({Transport::Ipmsg, {failure, 0, std::move(reason)}});
    return result;
}

TEST(CourierBurst, EndsWhenAllIsDoneAndQuietAndThenTakesNoMore) {
    Burst alone(1000, 100, 0);  // the courier's own job, and nobody else's yet
    const auto only = alone.Admit(u"PC-1", true, 0);
    alone.Finish(*only, Delivered(), 10);
    EXPECT_EQ(alone.QuietAt(), 110u);
    EXPECT_FALSE(alone.CloseIfQuiet(109));
    EXPECT_TRUE(alone.Admit(u"PC-2", false, 109));  // company: the longer wait from now on
    EXPECT_EQ(alone.QuietAt(), std::nullopt);

    Burst burst(1000, 100, 0);
    const auto own = burst.Admit(u"PC-1", true, 0);
    ASSERT_TRUE(own);
    EXPECT_FALSE(burst.CloseIfQuiet(5000));  // a job runs
    EXPECT_FALSE(burst.QuietAt());
    const auto second = burst.Admit(u"PC-2", false, 20);
    burst.Finish(*own, Delivered(), 30);
    burst.Finish(*second, FailedWith(Failure::NoAnswer), 3020);
    EXPECT_EQ(burst.QuietAt(), 4020u);
    EXPECT_FALSE(burst.CloseIfQuiet(4019));
    const auto third = burst.Admit(u"PC-3", false, 4019);  // just in time: the burst goes on
    ASSERT_TRUE(third);
    burst.Finish(*third, Delivered(), 4050);
    EXPECT_FALSE(burst.CloseIfQuiet(5049));
    EXPECT_TRUE(burst.CloseIfQuiet(5050));
    // A job that comes while the report is prepared is refused, to be
    // delivered by the next courier.
    EXPECT_FALSE(burst.Admit(u"PC-4", false, 5051));
    EXPECT_EQ(burst.Jobs().size(), 3u);
}

TEST(CourierBurst, AWithdrawnJobIsNeitherCountedNorReported) {
    Burst burst(0, 0, 0);
    const auto own = burst.Admit(u"PC-1", true, 0);
    const auto lost = burst.Admit(u"PC-2", false, 0);
    burst.Withdraw(*lost, 1);
    burst.Finish(*own, FailedWith(Failure::NoAnswer), 2);
    EXPECT_TRUE(burst.CloseIfQuiet(2));
    const auto report = ReportBurst(burst.Jobs(), 2425);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, u"Сообщение не доставлено");  // the courier's own, alone: a single send's box
    EXPECT_EQ(report->text.find(u"PC-2"), std::u16string::npos);
}

std::vector<JobRecord> Records(const std::vector<std::pair<std::u16string, DeliveryResult>>& outcomes) {
    std::vector<JobRecord> jobs;
    for (const auto& [name, result] : outcomes) {
        JobRecord record;
        record.recipient = name;
        record.done = true;
        record.result = result;
        jobs.push_back(record);
    }
    return jobs;
}

TEST(CourierReport, OneBoxGroupedByReasonOrNoneAtAll) {
    EXPECT_FALSE(ReportBurst(Records({{u"PC-1", Delivered()}, {u"PC-2", Delivered()}}), 2425));

    const auto single = ReportBurst(Records({{u"PC-1", FailedWith(Failure::NoAnswer, u"нет подтверждения.")}}), 2425);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->title, u"Сообщение не доставлено");
    EXPECT_EQ(single->text, FailureReport(u"PC-1", FailedWith(Failure::NoAnswer, u"нет подтверждения.").attempts));

    const auto group = ReportBurst(Records({{u"PC-01", Delivered()},
                                            {u"PC-07", FailedWith(Failure::NoAnswer)},
                                            {u"PC-08", Delivered()},
                                            {u"NOSUCH", FailedWith(Failure::NameNotFound)},
                                            {u"PC-12", FailedWith(Failure::NoAnswer)},
                                            {u"PC-13", FailedWith(Failure::Other, u"сообщение не помещается.")},
                                            {u"PC-20", FailedWith(Failure::PortTaken)}}),
                             2425);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title, u"Сообщение доставлено не всем");
    EXPECT_EQ(group->text,
              u"Не доставлено: 5 из 7.\r\n\r\n"
              u"нет ответа (компьютер выключен или недоступен) — 2: PC-07, PC-12.\r\n\r\n"
              u"не подтверждено: порт 2425 на этом компьютере занят другой программой — 1: PC-20.\r\n\r\n"
              u"имя не найдено в сети — 1: NOSUCH.\r\n\r\n"
              u"другая ошибка — 1: PC-13.\r\nНапример, «PC-13»: IP Messenger: сообщение не помещается.\r\n\r\n"
              u"Подробно причину покажет отправка одному получателю.");

    const auto all = ReportBurst(Records({{u"A", FailedWith(Failure::AccessDenied)}, {u"B", FailedWith(Failure::NoSession)}}), 2425);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->text.substr(0, 22), u"Не доставлено: 2 из 2.");
}

TEST(CourierReport, AVeryLongListIsCutSensibly) {
    // A hundred PCs off in a list of five hundred: every one is named.
    std::vector<std::pair<std::u16string, DeliveryResult>> outcomes;
    for (int i = 0; i < 100; ++i) outcomes.push_back({u"PC-" + DecimalText(100 + i), FailedWith(Failure::NoAnswer)});
    outcomes.push_back({std::u16string(255, u'Ж'), FailedWith(Failure::NameNotFound)});
    const auto hundred = ReportBurst(Records(outcomes), 2425);
    ASSERT_TRUE(hundred);
    for (int i = 0; i < 100; ++i) EXPECT_NE(hundred->text.find(u"PC-" + DecimalText(100 + i)), std::u16string::npos) << i;
    EXPECT_NE(hundred->text.find(u"— 100: PC-100, PC-101, "), std::u16string::npos);
    EXPECT_NE(hundred->text.find(std::u16string(ReportNameUnits - 1, u'Ж') + u"…."), std::u16string::npos);

    // Thousands: the names fill their room, the rest is a count, and every
    // group still names one.
    outcomes.clear();
    for (int i = 0; i < 5000; ++i) outcomes.push_back({u"PC-" + DecimalText(10000 + i), FailedWith(Failure::NoAnswer)});
    outcomes.push_back({u"NOSUCH", FailedWith(Failure::NameNotFound)});
    const auto thousands = ReportBurst(Records(outcomes), 2425);
    ASSERT_TRUE(thousands);
    EXPECT_NE(thousands->text.find(u"— 5000: PC-10000, "), std::u16string::npos);
    EXPECT_NE(thousands->text.find(u" и ещё "), std::u16string::npos);
    EXPECT_NE(thousands->text.find(u"имя не найдено в сети — 1: NOSUCH."), std::u16string::npos);
    EXPECT_LT(thousands->text.size(), ReportNamesBudgetUnits + 600);
}

}  // namespace
