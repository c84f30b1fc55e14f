// The courier's book of a burst without the platform: when a burst ends,
// which turns a job waits for, and its one report.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "netsend/core/burst.h"
#include "netsend/core/text.h"

using namespace netsend;

namespace {

DeliveryResult Delivered() { return {}; }

DeliveryResult FailedWith(Failure failure, std::u16string reason = u"причина.") {
    DeliveryResult result;
    result.exitCode = ExitCodeFor(failure);
    result.attempts.push_back({Transport::Ipmsg, {failure, std::move(reason)}});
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

TEST(CourierBurst, TheTurnsBeforeAJobAreThoseOfItsRecipientStillRunning) {
    Burst burst(1000, 100, 0);
    const auto first = burst.Admit(u"PC-1", true, 0, 3000);
    burst.Admit(u"pc-1", false, 1, 2000);  // the same PC, written otherwise
    burst.Admit(u"PC-2", false, 2, 3000);
    burst.Admit(u"PC-1", false, 3, 0);     // by Terminal Services only: holds no turn
    EXPECT_EQ(burst.QueuedMs(u"PC-1"), 5000u);
    EXPECT_EQ(burst.QueuedMs(u"PC-2"), 3000u);
    EXPECT_EQ(burst.QueuedMs(u"PC-3"), 0u);
    burst.Finish(*first, Delivered(), 4);
    EXPECT_EQ(burst.QueuedMs(u"PC-1"), 2000u);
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
    // The courier's own group job, alone: the group's box all the same.
    EXPECT_EQ(report->title, u"Сообщение доставлено не всем");
    EXPECT_EQ(report->text.rfind(u"Не доставлено: 1 из 1.", 0), 0u);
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

    std::vector<JobRecord> alone = Records({{u"PC-1", FailedWith(Failure::NoAnswer, u"нет подтверждения.")}});
    alone[0].single = alone[0].own = true;
    const auto single = ReportBurst(alone, 2425);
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
              u"Нет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (2): PC-07, PC-12.\r\n\r\n"
              u"Не подтверждено: порт 2425 на этом компьютере занят другой программой (1): PC-20.\r\n\r\n"
              u"Имя не найдено в сети (1): NOSUCH.\r\n\r\n"
              u"Другая ошибка (1): PC-13.\r\nНапример, для «PC-13» (IP Messenger) — сообщение не помещается.\r\n\r\n"
              u"Подробную причину для любого из них покажет отправка сообщения только ему.");
    EXPECT_TRUE(group->whole.empty()) << "every name is in the box";

    const auto all = ReportBurst(Records({{u"A", FailedWith(Failure::AccessDenied)}, {u"B", FailedWith(Failure::NoSession)}}), 2425);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->text.substr(0, 22), u"Не доставлено: 2 из 2.");
}

// A line of the list: its copy's start, and how it ended.
struct Line {
    std::u16string recipient;
    std::uint64_t startedAt;
    DeliveryResult result;
    std::optional<Settled> settled = std::nullopt;
    bool single = false;
    bool own = false;
};

std::vector<JobRecord> Book(const std::vector<Line>& lines) {
    std::vector<JobRecord> jobs;
    for (const Line& line : lines) {
        JobRecord record;
        record.recipient = line.recipient;
        record.startedAt = line.startedAt;
        record.settled = line.settled;
        record.result = line.settled ? SettledResult(*line.settled) : line.result;
        record.single = line.single;
        record.own = line.own;
        record.done = true;
        jobs.push_back(record);
    }
    return jobs;
}

TEST(CourierReport, EveryLineOfAGroupCountsInListOrderAndIdenticalFailuresOnce) {
    const Line shownHere{u"localhost", 0, {}, Settled::ShownHere};
    const Line blank{u"", 0, {}, Settled::BlankLine};
    const auto at = [](Line line, std::uint64_t startedAt) {
        line.startedAt = startedAt;
        return line;
    };
    const struct {
        const char* name;
        std::vector<Line> lines;  // in the order their jobs came to the courier
        std::optional<std::u16string> text;
        std::u16string title = u"Сообщение доставлено не всем";
    } cases[] = {
        {"this PC twice, two PCs off, two blank lines, one PC off twice: told in the list's order",
         {at(blank, 50), {u"PC-3", 30, FailedWith(Failure::NoAnswer)}, at(shownHere, 10),
          {u"PC-4", 40, FailedWith(Failure::NoAnswer)}, at(shownHere, 20), at(blank, 60),
          {u"pc-3", 70, FailedWith(Failure::NoAnswer)}},
         u"Не доставлено: 5 из 7.\r\n\r\n"
         u"Нет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (3): PC-3 (2 раза), PC-4.\r\n\r\n"
         u"Пустая строка в List.txt (2).\r\n\r\n"
         u"Подробную причину для любого из них покажет отправка сообщения только ему."},
        {"one failure of a group is the group's box", {at(shownHere, 1), {u"PC-9", 2, FailedWith(Failure::NoAnswer)}},
         u"Не доставлено: 1 из 2.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (1): PC-9.\r\n\r\n"
         u"Подробную причину для любого из них покажет отправка сообщения только ему."},
        {"a group of one copy, the courier's own", {{u"PC-9", 2, FailedWith(Failure::NoAnswer), {}, false, true}},
         u"Не доставлено: 1 из 1.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (1): PC-9.\r\n\r\n"
         u"Подробную причину для любого из них покажет отправка сообщения только ему."},
        {"blank lines alone: nothing more to look into", {at(blank, 1), at(blank, 2), at(shownHere, 3)},
         u"Не доставлено: 2 из 3.\r\n\r\nПустая строка в List.txt (2)."},
        {"the message could not be shown here", {{u"localhost", 1, {}, Settled::NotShownHere}, at(shownHere, 2)},
         u"Не доставлено: 1 из 2.\r\n\r\nДругая ошибка (1): localhost.\r\n"
         u"Например, для «localhost» — сообщение не удалось показать на этом компьютере.\r\n\r\n"
         u"Подробную причину для любого из них покажет отправка сообщения только ему."},
        {"five lines of one PC, twelve of another", [] {
             std::vector<Line> lines;
             for (int i = 0; i < 5; ++i) lines.push_back({u"A", 2, FailedWith(Failure::NoAnswer)});
             for (int i = 0; i < 12; ++i) lines.push_back({u"B", 1, FailedWith(Failure::NoAnswer)});
             return lines;
         }(),
         u"Не доставлено: 17 из 17.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (17): B (12 раз), A (5 раз).\r\n\r\n"
         u"Подробную причину для любого из них покажет отправка сообщения только ему."},
        {"this PC and a blank line, nothing failed but the line", {at(shownHere, 1), at(blank, 2)},
         u"Не доставлено: 1 из 2.\r\n\r\nПустая строка в List.txt (1)."},
        {"all shown here", {at(shownHere, 1), at(shownHere, 2)}, std::nullopt},
        {"a single send handed over is left out: its copy showed its own box",
         {at(shownHere, 1), {u"PC-1", 2, FailedWith(Failure::NoAnswer), {}, true}}, std::nullopt},
        {"a single send handed over is not counted",
         {{u"PC-1", 2, FailedWith(Failure::NoAnswer), {}, true}, {u"PC-2", 3, FailedWith(Failure::NoAnswer)}},
         u"Не доставлено: 1 из 1.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (1): PC-2.\r\n\r\n"
         u"Подробную причину для любого из них покажет отправка сообщения только ему."},
        {"a single send's job alone is a single send's box",
         {{u"PC-1", 2, FailedWith(Failure::NoAnswer, u"нет подтверждения."), {}, true, true}},
         FailureReport(u"PC-1", FailedWith(Failure::NoAnswer, u"нет подтверждения.").attempts), u"Сообщение не доставлено"},
        {"a single send that arrived", {{u"PC-1", 2, Delivered(), {}, true, true}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<BurstReport> report = ReportBurst(Book(c.lines), 2425);
        ASSERT_EQ(report.has_value(), c.text.has_value()) << c.name;
        if (!report) continue;
        EXPECT_EQ(Utf8FromUtf16(report->text), Utf8FromUtf16(*c.text)) << c.name;
        EXPECT_EQ(Utf8FromUtf16(report->title), Utf8FromUtf16(c.title)) << c.name;
        EXPECT_TRUE(report->whole.empty()) << c.name;
    }
}

TEST(CourierReport, AVeryLongListIsCutSensibly) {
    // A hundred PCs off in a list of five hundred: every one is named.
    std::vector<std::pair<std::u16string, DeliveryResult>> outcomes;
    for (int i = 0; i < 100; ++i) outcomes.push_back({u"PC-" + DecimalText(100 + i), FailedWith(Failure::NoAnswer)});
    outcomes.push_back({std::u16string(255, u'Ж'), FailedWith(Failure::NameNotFound)});
    const auto hundred = ReportBurst(Records(outcomes), 2425);
    ASSERT_TRUE(hundred);
    for (int i = 0; i < 100; ++i) EXPECT_NE(hundred->text.find(u"PC-" + DecimalText(100 + i)), std::u16string::npos) << i;
    EXPECT_NE(hundred->text.find(u"(100): PC-100, PC-101, "), std::u16string::npos);
    EXPECT_NE(hundred->text.find(std::u16string(ReportNameUnits - 1, u'Ж') + u"…."), std::u16string::npos);

    // Thousands: the names fill their room, the rest is a count, and every
    // group still names one.
    outcomes.clear();
    for (int i = 0; i < 5000; ++i) outcomes.push_back({u"PC-" + DecimalText(10000 + i), FailedWith(Failure::NoAnswer)});
    outcomes.push_back({u"NOSUCH", FailedWith(Failure::NameNotFound)});
    const auto thousands = ReportBurst(Records(outcomes), 2425);
    ASSERT_TRUE(thousands);
    EXPECT_NE(thousands->text.find(u"(5000): PC-10000, "), std::u16string::npos);
    EXPECT_NE(thousands->text.find(u" и ещё "), std::u16string::npos);
    EXPECT_NE(thousands->text.find(u"Имя не найдено в сети (1): NOSUCH."), std::u16string::npos);
    EXPECT_LT(thousands->text.size(), ReportNamesBudgetUnits + 600);
    EXPECT_TRUE(hundred->whole.empty());
    // What the box leaves out is in the whole report: every name, one a line, by reason.
    const std::u16string& whole = thousands->whole;
    EXPECT_EQ(whole.rfind(u"Не доставлено: 5001 из 5001.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (5000):\r\nPC-10000\r\nPC-10001\r\n", 0), 0u);
    for (int i = 0; i < 5000; i += 499) EXPECT_NE(whole.find(u"\r\nPC-" + DecimalText(10000 + i) + u"\r\n"), std::u16string::npos) << i;
    EXPECT_NE(whole.find(u"\r\n\r\nИмя не найдено в сети (1):\r\nNOSUCH\r\n"), std::u16string::npos);
    EXPECT_EQ(whole.find(u" и ещё "), std::u16string::npos);
}

}  // namespace

namespace {

TEST(CourierReport, JobsTheCourierCouldNotFinishAreNamedFirstAsCutShort) {
    std::vector<JobRecord> jobs = Records({{u"PC-1", Delivered()},
                                           {u"PC-2", FailedWith(Failure::NoAnswer)},
                                           {u"PC-3", FailedWith(Failure::Other, u"отправка прервана: не завершилась за 27000 мс.")},
                                           {u"PC-4", FailedWith(Failure::NoAnswer)}});
    jobs[2].interrupted = true;
    jobs[3].interrupted = true;  // whatever it had come to: cut short
    const auto report = ReportBurst(jobs, 2425);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->text,
              u"Не доставлено: 3 из 4.\r\n\r\n"
              u"Отправка прервана (2): PC-3, PC-4.\r\n"
              u"Например, для «PC-3» (IP Messenger) — отправка прервана: не завершилась за 27000 мс.\r\n\r\n"
              u"Нет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (1): PC-2.\r\n\r\n"
              u"Подробную причину для любого из них покажет отправка сообщения только ему.");
}

}  // namespace
