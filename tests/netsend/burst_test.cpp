// The courier's book of a burst without the platform: when a burst ends,
// which turns a job waits for, and its one report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "netsend/core/burst.h"
#include "unicode/decimal.h"
#include "unicode/utf8.h"

using unicode::DecimalText;
using unicode::Utf8FromUtf16;

using namespace netsend;

namespace {

DeliveryResult Delivered() { return {}; }

// A job as the burst takes it: for `recipient`, the courier's own or not,
// holding `turnMs` of its receiver's turns.
JobRecord JobFor(std::u16string recipient, bool own, std::uint32_t turnMs = 0) {
    JobRecord record;
    record.recipient = std::move(recipient);
    record.own = own;
    record.turnMs = turnMs;
    return record;
}

// Widths in units of one per character, but three for a "Ж": what a box
// takes is a matter of how wide its words are drawn, not of how many.
class UnitWidths final : public TextWidths {
public:
    int Width(std::u16string_view text) const override {
        int width = 0;
        for (char16_t c : text) width += c == u'Ж' ? 3 : 1;
        return width;
    }
};
const UnitWidths Units;

// Room enough for any report on one line each.
constexpr BoxRoom Roomy{1000000, 1000000};

std::optional<BurstReport> Report(const std::vector<JobRecord>& jobs, std::u16string_view closing = u"") {
    return ReportBurst(jobs, 2425, closing, Units, Roomy);
}

DeliveryResult FailedWith(Failure failure, std::u16string reason = u"причина.") {
    DeliveryResult result;
    result.exitCode = ExitCodeFor(failure);
    result.attempts.push_back({Transport::Ipmsg, {failure, std::move(reason)}});
    return result;
}

TEST(CourierBurst, EndsWhenAllIsDoneAndQuietAndThenTakesNoMore) {
    Burst alone(1000, 100, 0);  // the courier's own job, and nobody else's yet
    const auto only = alone.Admit(JobFor(u"PC-1", true), 0);
    alone.Finish(*only, Delivered(), 10);
    EXPECT_EQ(alone.QuietAt(), 110u);
    EXPECT_FALSE(alone.CloseIfQuiet(109));
    EXPECT_TRUE(alone.Admit(JobFor(u"PC-2", false), 109));  // company: the longer wait from now on
    EXPECT_EQ(alone.QuietAt(), std::nullopt);

    Burst burst(1000, 100, 0);
    const auto own = burst.Admit(JobFor(u"PC-1", true), 0);
    ASSERT_TRUE(own);
    EXPECT_FALSE(burst.CloseIfQuiet(5000));  // a job runs
    EXPECT_FALSE(burst.QuietAt());
    const auto second = burst.Admit(JobFor(u"PC-2", false), 20);
    burst.Finish(*own, Delivered(), 30);
    burst.Finish(*second, FailedWith(Failure::NoAnswer), 3020);
    EXPECT_EQ(burst.QuietAt(), 4020u);
    EXPECT_FALSE(burst.CloseIfQuiet(4019));
    const auto third = burst.Admit(JobFor(u"PC-3", false), 4019);  // just in time: the burst goes on
    ASSERT_TRUE(third);
    burst.Finish(*third, Delivered(), 4050);
    EXPECT_FALSE(burst.CloseIfQuiet(5049));
    EXPECT_TRUE(burst.CloseIfQuiet(5050));
    // A job that comes while the report is prepared is refused, to be
    // delivered by the next courier.
    EXPECT_FALSE(burst.Admit(JobFor(u"PC-4", false), 5051));
    EXPECT_EQ(burst.Jobs().size(), 3u);
}

TEST(CourierBurst, TheTurnsBeforeAJobAreThoseOfItsRecipientStillRunning) {
    Burst burst(1000, 100, 0);
    const auto first = burst.Admit(JobFor(u"PC-1", true, 3000), 0);
    burst.Admit(JobFor(u"pc-1", false, 2000), 1);  // the same PC, written otherwise
    burst.Admit(JobFor(u"PC-2", false, 3000), 2);
    burst.Admit(JobFor(u"PC-1", false, 0), 3);  // by Terminal Services only: holds no turn
    EXPECT_EQ(burst.QueuedMs(u"PC-1"), 5000u);
    EXPECT_EQ(burst.QueuedMs(u"PC-2"), 3000u);
    EXPECT_EQ(burst.QueuedMs(u"PC-3"), 0u);
    burst.Finish(*first, Delivered(), 4);
    EXPECT_EQ(burst.QueuedMs(u"PC-1"), 2000u);
}

TEST(CourierBurst, AWithdrawnJobIsNeitherCountedNorReported) {
    Burst burst(0, 0, 0);
    const auto own = burst.Admit(JobFor(u"PC-1", true), 0);
    const auto lost = burst.Admit(JobFor(u"PC-2", false), 0);
    burst.Withdraw(*lost, 1);
    burst.Finish(*own, FailedWith(Failure::NoAnswer), 2);
    EXPECT_TRUE(burst.CloseIfQuiet(2));
    const auto report = Report(burst.Jobs());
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
    EXPECT_FALSE(Report(Records({{u"PC-1", Delivered()}, {u"PC-2", Delivered()}})));

    std::vector<JobRecord> alone = Records({{u"PC-1", FailedWith(Failure::NoAnswer, u"нет подтверждения.")}});
    alone[0].single = alone[0].own = true;
    const auto single = Report(alone, u"Уведомление курьера.");
    ASSERT_TRUE(single);
    EXPECT_EQ(single->title, u"Сообщение не доставлено");
    EXPECT_EQ(single->text, FailureReport(u"PC-1", FailedWith(Failure::NoAnswer, u"нет подтверждения.").attempts) +
                                u"\r\n\r\nУведомление курьера.");

    const auto group = Report(Records({{u"PC-01", Delivered()},
                                            {u"PC-07", FailedWith(Failure::NoAnswer)},
                                            {u"PC-08", Delivered()},
                                            {u"NOSUCH", FailedWith(Failure::NameNotFound)},
                                            {u"PC-12", FailedWith(Failure::NoAnswer)},
                                            {u"PC-13", FailedWith(Failure::Other, u"сообщение не помещается.")},
                                            {u"PC-20", FailedWith(Failure::PortTaken)}}),
                              u"Отчёт сохранён в файле «C:\\Отчёт.txt».");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title, u"Сообщение доставлено не всем");
    EXPECT_EQ(group->text,
              u"Не доставлено: 5 из 7.\r\n\r\n"
              u"Нет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (2): PC-07, PC-12.\r\n\r\n"
              u"Не подтверждено: порт 2425 на этом компьютере занят другой программой (1): PC-20.\r\n\r\n"
              u"Имя не найдено в сети (1): NOSUCH.\r\n\r\n"
              u"Другая ошибка (1): PC-13.\r\nНапример, для «PC-13» (IP Messenger) — сообщение не помещается.\r\n\r\n"
              u"Отчёт сохранён в файле «C:\\Отчёт.txt».");

    const auto all = Report(Records({{u"A", FailedWith(Failure::AccessDenied)}, {u"B", FailedWith(Failure::NoSession)}}));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->text.substr(0, 22), u"Не доставлено: 2 из 2.");

    // A receiver refusing what is not signed by a key pinned there, in a group of its own after the refused ones.
    const auto pinned = Report(Records({{u"C", FailedWith(Failure::OnlySigned)}, {u"D", FailedWith(Failure::AccessDenied)}}));
    ASSERT_TRUE(pinned);
    EXPECT_NE(pinned->text.find(u"Доступ запрещён (1): D.\r\n\r\nПолучатель принимает только подписанные сообщения (1): C."),
              std::u16string::npos)
        << std::string(pinned->text.begin(), pinned->text.end());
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
         u"Пустая строка в List.txt (2)."},
        {"one failure of a group is the group's box", {at(shownHere, 1), {u"PC-9", 2, FailedWith(Failure::NoAnswer)}},
         u"Не доставлено: 1 из 2.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (1): PC-9."},
        {"a group of one copy, the courier's own", {{u"PC-9", 2, FailedWith(Failure::NoAnswer), {}, false, true}},
         u"Не доставлено: 1 из 1.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (1): PC-9."},
        {"blank lines alone: nothing more to look into", {at(blank, 1), at(blank, 2), at(shownHere, 3)},
         u"Не доставлено: 2 из 3.\r\n\r\nПустая строка в List.txt (2)."},
        {"the message could not be shown here", {{u"localhost", 1, {}, Settled::NotShownHere}, at(shownHere, 2)},
         u"Не доставлено: 1 из 2.\r\n\r\nДругая ошибка (1): localhost.\r\n"
         u"Например, для «localhost» — сообщение не удалось показать на этом компьютере."},
        {"five lines of one PC, twelve of another", [] {
             std::vector<Line> lines;
             for (int i = 0; i < 5; ++i) lines.push_back({u"A", 2, FailedWith(Failure::NoAnswer)});
             for (int i = 0; i < 12; ++i) lines.push_back({u"B", 1, FailedWith(Failure::NoAnswer)});
             return lines;
         }(),
         u"Не доставлено: 17 из 17.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (17): B (12 раз), A (5 раз)."},
        {"this PC and a blank line, nothing failed but the line", {at(shownHere, 1), at(blank, 2)},
         u"Не доставлено: 1 из 2.\r\n\r\nПустая строка в List.txt (1)."},
        {"all shown here", {at(shownHere, 1), at(shownHere, 2)}, std::nullopt},
        {"a single send handed over is left out: its copy showed its own box",
         {at(shownHere, 1), {u"PC-1", 2, FailedWith(Failure::NoAnswer), {}, true}}, std::nullopt},
        {"a single send handed over is not counted",
         {{u"PC-1", 2, FailedWith(Failure::NoAnswer), {}, true}, {u"PC-2", 3, FailedWith(Failure::NoAnswer)}},
         u"Не доставлено: 1 из 1.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (1): PC-2."},
        {"a single send's job alone is a single send's box",
         {{u"PC-1", 2, FailedWith(Failure::NoAnswer, u"нет подтверждения."), {}, true, true}},
         FailureReport(u"PC-1", FailedWith(Failure::NoAnswer, u"нет подтверждения.").attempts), u"Сообщение не доставлено"},
        {"a single send that arrived", {{u"PC-1", 2, Delivered(), {}, true, true}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<BurstReport> report = Report(Book(c.lines));
        ASSERT_EQ(report.has_value(), c.text.has_value()) << c.name;
        if (!report) continue;
        EXPECT_EQ(Utf8FromUtf16(report->text), Utf8FromUtf16(*c.text)) << c.name;
        EXPECT_EQ(Utf8FromUtf16(report->title), Utf8FromUtf16(c.title)) << c.name;
    }
}

// The lines of a text as the box would show them.
std::vector<std::u16string> LinesOf(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::size_t from = 0;
    while (true) {
        const std::size_t end = text.find(u"\r\n", from);
        lines.push_back(text.substr(from, end == std::u16string::npos ? std::u16string::npos : end - from));
        if (end == std::u16string::npos) return lines;
        from = end + 2;
    }
}

// However long the list and however wide its names, the box keeps to its
// room: no line wider, no more lines; every reason names its first
// recipient, and what it names and what it counts add up to its members.
TEST(CourierReport, KeepsToItsRoomWhateverTheListsLengthAndNamesWidths) {
    const auto pcs = [](int count, std::u16string stem, Failure failure) {
        std::vector<std::pair<std::u16string, DeliveryResult>> outcomes;
        for (int i = 0; i < count; ++i) outcomes.push_back({stem + DecimalText(100 + i), FailedWith(failure)});
        return outcomes;
    };
    const auto joined = [](std::vector<std::pair<std::u16string, DeliveryResult>> a,
                           const std::vector<std::pair<std::u16string, DeliveryResult>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::u16string closing =
        u"Отчёт о каждой строке списка, с причинами, сохранён в файле "
        u"«C:\\users\\Бухгалтер\\Documents\\Netsend-группа-2027-01-02-13-40-05.txt».";
    const struct {
        const char* name;
        std::vector<std::pair<std::u16string, DeliveryResult>> outcomes;
        BoxRoom room;
    } cases[] = {
        {"one PC off", pcs(1, u"PC-", Failure::NoAnswer), {60, 40}},
        {"50 off", pcs(50, u"PC-", Failure::NoAnswer), {60, 40}},
        {"600 not found, on a small screen", pcs(600, u"BUH-", Failure::NameNotFound), {40, 20}},
        {"600 with long names, of three reasons",
         joined(joined(pcs(300, u"ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ-", Failure::NoAnswer), pcs(200, u"ACCOUNTING-", Failure::NameNotFound)),
                pcs(100, std::u16string(255, u'Ж'), Failure::AccessDenied)),
         {60, 30}},
        {"5000 on a wide screen", pcs(5000, u"PC-", Failure::NoAnswer), {200, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = ReportBurst(Records(c.outcomes), 2425, closing, Units, c.room);
        ASSERT_TRUE(report);
        const std::vector<std::u16string> lines = LinesOf(report->text);
        EXPECT_LE(static_cast<int>(lines.size()), c.room.lines) << Utf8FromUtf16(report->text);
        for (const std::u16string& line : lines) EXPECT_LE(Units.Width(line), c.room.lineWidth) << Utf8FromUtf16(line);
        EXPECT_EQ(report->text.rfind(u"Не доставлено: ", 0), 0u);
        // The file's path is there, whole, however it was broken.
        std::u16string flat;
        for (const std::u16string& line : lines) {
            if (!flat.empty() && !line.empty()) flat += u' ';
            flat += line;
        }
        const std::size_t open = report->text.rfind(u'«'), close = report->text.rfind(u'»');
        ASSERT_LT(open, close);
        std::u16string path = report->text.substr(open + 1, close - open - 1);
        std::erase_if(path, [](char16_t c) { return c == u'\r' || c == u'\n'; });
        EXPECT_EQ(Utf8FromUtf16(path), "C:\\users\\Бухгалтер\\Documents\\Netsend-группа-2027-01-02-13-40-05.txt");

        // Each reason: "<label> (<members>): <names> и ещё <rest>." with
        // names + rest = members, and its first name given.
        std::size_t accounted = 0, at = 0;
        while ((at = flat.find(u" (", at)) != std::u16string::npos) {
            const std::size_t close = flat.find(u"): ", at);
            if (close == std::u16string::npos) break;
            const std::u16string count = flat.substr(at + 2, close - at - 2);
            if (count.empty() || count.find_first_not_of(u"0123456789") != std::u16string::npos) {
                at += 2;
                continue;
            }
            const std::size_t end = flat.find(u".", close);
            const std::u16string names = flat.substr(close + 3, end - close - 3);
            std::size_t shown = 1 + std::count(names.begin(), names.end(), u',');
            const std::size_t more = names.find(u" и ещё ");
            if (more != std::u16string::npos) {
                shown = 1 + std::count(names.begin(), names.begin() + more, u',');
                shown += std::stoul(Utf8FromUtf16(names.substr(more + 7)));
            }
            EXPECT_EQ(std::to_string(shown), Utf8FromUtf16(count)) << Utf8FromUtf16(names);
            accounted += shown;
            at = end;
        }
        EXPECT_EQ(accounted, c.outcomes.size());
    }
    // All fifty fit a roomy box, one by one in the list's order.
    const auto fifty = ReportBurst(Records(pcs(50, u"PC-", Failure::NoAnswer)), 2425, u"", Units, {100000, 10});
    ASSERT_TRUE(fifty);
    EXPECT_NE(fifty->text.find(u"(50): PC-100, PC-101, PC-102, "), std::u16string::npos);
    EXPECT_NE(fifty->text.find(u"PC-148, PC-149."), std::u16string::npos);
}

// Lines break at the last space that keeps them within the width, a word
// too wide for any line where it must, and a line break of the text stays.
TEST(BoxLines, BreakAsTheBoxWould) {
    const struct {
        std::u16string text;
        int width;
        std::u16string broken;
    } cases[] = {
        {u"один два три", 100, u"один два три"},
        {u"один два три", 8, u"один два\r\nтри"},
        {u"один два три", 7, u"один\r\nдва три"},
        {u"один  два", 4, u"один\r\nдва"},
        {u"ЖЖЖ жж", 9, u"ЖЖЖ\r\nжж"},
        {u"abcdefghij", 4, u"abcd\r\nefgh\r\nij"},
        {u"a\r\n\r\nb c", 1, u"a\r\n\r\nb\r\nc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromUtf16(BrokenToWidth(c.text, Units, c.width)), Utf8FromUtf16(c.broken));
        EXPECT_EQ(LinesAtWidth(c.text, Units, c.width), static_cast<int>(LinesOf(c.broken).size()));
    }
    EXPECT_EQ(Utf8FromUtf16(CutToWidth(u"BUH-0123456", Units, 6)), Utf8FromUtf16(u"BUH-0…"));
    EXPECT_EQ(Utf8FromUtf16(CutToWidth(u"ЖЖЖЖ", Units, 7)), Utf8FromUtf16(u"ЖЖ…"));
    EXPECT_EQ(Utf8FromUtf16(CutToWidth(u"PC-1", Units, 4)), "PC-1");
}

// The record names every line of the group in the list's order, delivered
// or not, each with its verdict and reasons; a single send is not the
// group's; a burst with no group's line has none.
TEST(CourierRecord, EveryLineWithItsVerdictInTheListsOrder) {
    DeliveryResult late = Delivered();
    late.attempts.push_back({Transport::Wts, {Failure::NoAnswer, u"нет ответа за 10 с."}});
    DeliveryResult off = FailedWith(Failure::NoAnswer, u"нет подтверждения за 3 с");
    off.attempts.insert(off.attempts.begin(), {Transport::Wts, {Failure::AccessDenied, u"доступ запрещён."}});
    std::vector<JobRecord> jobs = Book({
        {u"PC-2", 20, off},
        {u"PC-1", 10, Delivered()},
        {u"", 30, {}, Settled::BlankLine},
        {u"localhost", 40, {}, Settled::ShownHere},
        {u"ONE", 5, FailedWith(Failure::NoAnswer), {}, true},
        {u"PC-3", 50, late},
        {u"NOSUCH", 60, FailedWith(Failure::NameNotFound, u"имя не найдено.")},
    });
    jobs.push_back(jobs[1]);
    jobs.back().recipient = u"PC-4";
    jobs.back().startedAt = 70;
    jobs.back().withdrawn = true;
    const std::optional<std::u16string> record = GroupRecord(jobs, u"Собрание в 15:00", u"2027-01-02 13:40:05", 2425);
    ASSERT_TRUE(record);
    EXPECT_EQ(Utf8FromUtf16(*record),
              Utf8FromUtf16(u"Netsend: сообщение группе\r\n"
                            u"Время: 2027-01-02 13:40:05\r\n"
                            u"Текст:\r\nСобрание в 15:00\r\n"
                            u"Строк в списке: 7; доставлено: 3, не доставлено: 3.\r\n\r\n"
                            u"1. PC-1 — доставлено\r\n"
                            u"2. PC-2 — не доставлено: доступ запрещён. Службы удалённых рабочих столов: доступ "
                            u"запрещён. IP Messenger: нет подтверждения за 3 с.\r\n"
                            u"3. (пустая строка) — не отправлено: пустая строка в List.txt\r\n"
                            u"4. localhost — показано на этом компьютере\r\n"
                            u"5. PC-3 — доставлено; до того не удалось: Службы удалённых рабочих столов: нет ответа за 10 с.\r\n"
                            u"6. NOSUCH — не доставлено: имя не найдено в сети. IP Messenger: имя не найдено.\r\n"
                            u"7. PC-4 — не учтено: копия Netsend не узнала, что курьер взял её строку, и доставляла сама\r\n"));
    // A success is recorded too.
    const auto all = GroupRecord(Book({{u"PC-1", 1, Delivered()}}), u"x", u"t", 2425);
    ASSERT_TRUE(all);
    EXPECT_NE(all->find(u"доставлено: 1, не доставлено: 0.\r\n\r\n1. PC-1 — доставлено\r\n"), std::u16string::npos);
    EXPECT_FALSE(GroupRecord(Book({{u"ONE", 5, FailedWith(Failure::NoAnswer), {}, true}}), u"x", u"t", 2425));
}

// A terminal server whose receiver counted the sessions that show the
// message is named with their number; a PC with one session as ever.
TEST(CourierRecord, AHostWithManySessionsIsNamedWithTheirNumber) {
    const struct {
        std::uint32_t sessions;
        std::u16string verdict;
    } cases[] = {
        {0, u"доставлено"},
        {1, u"доставлено"},
        {2, u"доставлено, показано в 2 сеансах"},
        {7, u"доставлено, показано в 7 сеансах"},
        {11, u"доставлено, показано в 11 сеансах"},
        {21, u"доставлено, показано в 21 сеансе"},
    };
    for (const auto& c : cases) {
        DeliveryResult shown = Delivered();
        shown.sessions = c.sessions;
        const auto record = GroupRecord(Book({{u"RDS-1", 1, shown}, {u"PC-1", 2, Delivered()}}), u"x", u"t", 2425);
        ASSERT_TRUE(record);
        EXPECT_NE(record->find(u"1. RDS-1 — " + c.verdict + u"\r\n2. PC-1 — доставлено\r\n"), std::u16string::npos)
            << Utf8FromUtf16(*record);
    }
}

// What became of each line's read receipt ends its line, whatever order the
// copies came in: the notes go by the job, the lines by the list.
TEST(CourierRecord, EachLineEndsWithItsReceipt) {
    const std::vector<JobRecord> jobs = Book({{u"PC-2", 2, Delivered()}, {u"PC-1", 1, Delivered()},
                                              {u"PC-3", 3, FailedWith(Failure::NoAnswer)}});
    const auto record = GroupRecord(jobs, u"x", u"t", 2425, {u"ещё не прочитано", u"прочитано в 12:03:05", u""});
    ASSERT_TRUE(record);
    EXPECT_NE(record->find(u"1. PC-1 — доставлено; прочитано в 12:03:05\r\n2. PC-2 — доставлено; ещё не прочитано\r\n3. PC-3 — не доставлено"),
              std::u16string::npos)
        << Utf8FromUtf16(*record);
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
    const auto report = Report(jobs);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->text,
              u"Не доставлено: 3 из 4.\r\n\r\n"
              u"Отправка прервана (2): PC-3, PC-4.\r\n"
              u"Например, для «PC-3» (IP Messenger) — отправка прервана: не завершилась за 27000 мс.\r\n\r\n"
              u"Нет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425 (1): PC-2.");
}

}  // namespace

namespace {

// A PC whose Terminal Services failed otherwise and whose IP Messenger went
// unanswered is in the "no answer" group: its example, if any, is of that.
DeliveryResult ByBothWays(Failure wts, std::u16string wtsReason, Failure ipmsg, std::u16string ipmsgReason) {
    DeliveryResult result;
    result.exitCode = ExitCodeFor(DecidingFailure({{Transport::Wts, {wts, wtsReason}}, {Transport::Ipmsg, {ipmsg, ipmsgReason}}}));
    result.attempts.push_back({Transport::Wts, {wts, std::move(wtsReason)}});
    result.attempts.push_back({Transport::Ipmsg, {ipmsg, std::move(ipmsgReason)}});
    return result;
}

TEST(CourierReport, AGroupsExampleTellsThatGroupsReasonForThePcItNames) {
    const std::u16string noService = u"Windows на этом компьютере не умеет посылать такие сообщения (код 120).";
    const struct {
        const char* name;
        std::vector<std::pair<std::u16string, DeliveryResult>> outcomes;
        std::u16string text;
    } cases[] = {
        {"no answer by IP Messenger: the label says it, no example of the other way",
         {{u"PC-1", ByBothWays(Failure::Other, noService, Failure::NoAnswer, u"нет подтверждения.")}},
         u"Не доставлено: 1 из 1.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) "
         u"либо брандмауэр не пропускает UDP-порт 2425 (1): PC-1."},
        {"a name not found, an access denied, each without the other way's words",
         {{u"NOSUCH", ByBothWays(Failure::Other, noService, Failure::NameNotFound, u"имя не найдено.")},
          {u"PC-2", ByBothWays(Failure::AccessDenied, u"доступ запрещён.", Failure::Other, u"сообщение не помещается.")}},
         u"Не доставлено: 2 из 2.\r\n\r\nИмя не найдено в сети (1): NOSUCH.\r\n\r\nДоступ запрещён (1): PC-2."},
        {"the other group's example is of the PC it names, the first that failed so",
         {{u"PC-1", ByBothWays(Failure::Other, noService, Failure::NoAnswer, u"нет подтверждения.")},
          {u"PC-3", FailedWith(Failure::Other, u"сообщение не помещается.")}},
         u"Не доставлено: 2 из 2.\r\n\r\nНет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) "
         u"либо брандмауэр не пропускает UDP-порт 2425 (1): PC-1.\r\n\r\n"
         u"Другая ошибка (1): PC-3.\r\nНапример, для «PC-3» (IP Messenger) — сообщение не помещается."},
    };
    for (const auto& c : cases) {
        const auto report = Report(Records(c.outcomes));
        ASSERT_TRUE(report) << c.name;
        EXPECT_EQ(Utf8FromUtf16(report->text), Utf8FromUtf16(c.text)) << c.name;
    }
}

}  // namespace
