/*
 * Keeps the list of a burst's jobs, decides when the burst is quiet, and words its outcome. Admit,
 * Finish and Withdraw keep `running_` and `lastChange_` in step with the records, and CloseIfQuiet
 * reads both. The texts are made from the records alone: TallyOf picks the jobs that count,
 * InGroup gives a failed one its reason, and GroupWriter words each reason within the lines that
 * ReportBurst allots it. GroupRecord takes the same jobs line by line through Verdict, with no
 * limit on length. Nothing here locks, so threads that share a Burst must take turns.
 */
#include "netsend/core/burst.h"

#include <algorithm>

#include "ipmsg/ipmsg.h"
#include "netsend/core/box_lines.h"
#include "netsend/core/handover_bounds.h"
#include "netsend/core/outcome.h"
#include "unicode/decimal.h"
#include "unicode/text.h"

using unicode::DecimalText;
using unicode::EqualsIgnoringCase;

namespace netsend {

JobRecord RecordOf(std::u16string_view recipient, bool own, bool single, std::optional<Settled> settled,
                   const Settings& settings, std::uint64_t startedAt) {
    JobRecord record;
    record.recipient = std::u16string(recipient);
    record.own = own;
    record.single = single;
    record.settled = settled;
    record.startedAt = startedAt;
    // With a turn of 0 a settled job adds nothing to QueuedMs, even before it is finished.
    record.turnMs = settled ? 0 : TurnMs(settings);
    return record;
}

// The index returned is the job's handle for Finish and Withdraw. It stays good because records
// are appended and not removed, while a reference into the list may not survive the next Admit.
std::optional<std::size_t> Burst::Admit(JobRecord record, std::uint64_t nowMs) {
    if (closed_) return std::nullopt;
    // `running_` must equal the number of records not done, so a record can't come in finished.
    record.done = false;
    record.withdrawn = false;
    jobs_.push_back(std::move(record));
    ++running_;
    lastChange_ = nowMs;
    return jobs_.size() - 1;
}

void Burst::Finish(std::size_t job, DeliveryResult result, std::uint64_t nowMs) {
    // The first Finish or Withdraw of a job wins. A second one would take `running_` down twice,
    // and being unsigned it could wrap past zero and keep the burst from ever being quiet.
    if (job >= jobs_.size() || jobs_[job].done) return;
    jobs_[job].done = true;
    jobs_[job].result = std::move(result);
    --running_;
    lastChange_ = nowMs;
}

void Burst::Withdraw(std::size_t job, std::uint64_t nowMs) {
    if (job >= jobs_.size() || jobs_[job].done) return;
    // A withdrawn job is done as well, so that it doesn't hold the burst open. Its record stays in
    // the list: it still counts in Quiet() and gets its line in GroupRecord.
    jobs_[job].done = true;
    jobs_[job].withdrawn = true;
    --running_;
    lastChange_ = nowMs;
}

std::uint32_t Burst::QueuedMs(std::u16string_view recipient) const {
    // Summed in 64 bits and capped before it is narrowed, so that many long turns can't wrap to a
    // short one.
    std::uint64_t queued = 0;
    for (const JobRecord& job : jobs_) {
        if (!job.done && EqualsIgnoringCase(job.recipient, recipient)) queued += job.turnMs;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(queued, MaxQueuedMs));
}

bool Burst::CloseIfQuiet(std::uint64_t nowMs) {
    // The wait runs from the last admission, finish or withdrawal. With a job finished at 4000 and
    // a quiet time of 500, the first call at 4500 or later closes the burst; no timer does it in
    // between.
    if (!closed_ && running_ == 0 && nowMs >= lastChange_ + Quiet()) closed_ = true;
    return closed_;
}

std::optional<std::uint64_t> Burst::QuietAt() const {
    if (running_ != 0) return std::nullopt;
    // This moment holds until the next Admit, Finish or Withdraw; whoever sleeps until then has to
    // ask CloseIfQuiet again, not take the burst as closed.
    return lastChange_ + Quiet();
}

namespace {

struct ReasonGroup {
    Failure failure;
    // Empty where Label() builds the words from the port.
    std::u16string_view label;
    bool blankLines = false;   // a group of lines with no name to give
    bool interrupted = false;  // the jobs the courier could not finish, whatever they had come to
};

// In the order a person would look into them.
constexpr ReasonGroup ReasonGroups[] = {
    {Failure::Other, u"Отправка прервана", false, true},
    {Failure::NoAnswer, u""},   // NoAnswerReason, which names the port
    {Failure::PortTaken, u""},  // PortTakenReason, which names the port
    {Failure::NameNotFound, u"Имя не найдено в сети"},
    {Failure::AccessDenied, u"Доступ запрещён"},
    {Failure::OnlySigned, u"Получатель принимает только подписанные сообщения"},
    {Failure::NoSession, u"Нет активного сеанса пользователя"},
    {Failure::Other, u"Другая ошибка"},
    {Failure::None, u"Пустая строка в List.txt", true},
};

bool InGroup(const JobRecord& job, const ReasonGroup& group) {
    // An interrupted job belongs to the interrupted row alone, a blank line to the blank row
    // alone, and the attempts decide for the rest. The tests must stay in this order for a job to
    // match one row at most and not be named twice.
    if (group.interrupted || job.interrupted) return group.interrupted && job.interrupted;
    const bool blank = job.settled == Settled::BlankLine;
    if (group.blankLines || blank) return group.blankLines && blank;
    return DecidingFailure(job.result.attempts) == group.failure;
}

// "2 раза", "5 раз".
std::u16string Times(std::size_t count) {
    // The form for 2 to 4 does not hold for 12 to 14: 3 and 22 give "раза", while 1, 5, 12 and 112
    // give "раз".
    const std::size_t tens = count % 100, ones = count % 10;
    const bool few = ones >= 2 && ones <= 4 && (tens < 12 || tens > 14);
    return DecimalText(count) + (few ? u" раза" : u" раз");
}

std::u16string Label(const ReasonGroup& group, std::uint16_t ipmsgPort) {
    if (group.failure == Failure::NoAnswer && !group.interrupted) return u"Нет ответа: " + NoAnswerReason(ipmsgPort);
    if (group.failure != Failure::PortTaken) return std::u16string(group.label);
    std::u16string label = PortTakenReason(ipmsgPort);
    // The reason is worded for the middle of a sentence, and here it opens a paragraph.
    if (!label.empty() && label[0] == u'н') label[0] = u'Н';
    return label;
}

// The one example the "other" groups give, there being nothing more telling
// to group by: why this PC's way failed otherwise. A PC of any other group
// may have failed otherwise too by another way, which is not its reason.
std::u16string OtherExample(const JobRecord& job, std::u16string_view name) {
    if (job.settled == Settled::NotShownHere) {
        return u"Например, для «" + std::u16string(name) + u"» — сообщение не удалось показать на этом компьютере.";
    }
    // The first attempt that failed otherwise is the one quoted. With none, the empty result makes
    // GroupWriter try the next member.
    for (const Attempt& attempt : job.result.attempts) {
        if (attempt.outcome.failure == Failure::Other) {
            return u"Например, для «" + std::u16string(name) + u"» (" + TransportName(attempt.transport) + u") — " +
                   attempt.outcome.reason;
        }
    }
    return {};
}

// One recipient of a group, however many of its lines failed alike.
struct Named {
    // Borrowed from the caller's list of jobs, which must not change while the report is written.
    const JobRecord* first;
    std::size_t lines;
};

// Recipients keep the order and the spelling of their first line: "PC1", "pc2", "Pc1" become "PC1"
// with two lines and "pc2" with one.
std::vector<Named> Collapsed(const std::vector<const JobRecord*>& members) {
    std::vector<Named> named;
    for (const JobRecord* job : members) {
        const auto same = std::find_if(named.begin(), named.end(), [&](const Named& n) {
            return EqualsIgnoringCase(n.first->recipient, job->recipient);
        });
        if (same != named.end()) {
            ++same->lines;
        } else {
            named.push_back({job, 1});
        }
    }
    return named;
}

// The box's words for one reason, and how many lines they take.
struct GroupPart {
    std::u16string text;
    // Without the blank line that ReportBurst puts before the part.
    int lines = 0;
};

// A reason's paragraph: its label and count, then as many of its names as
// `maxLines` has room for (the first always), then how many it leaves out;
// then, for the "other" failures, one example.
class GroupWriter {
public:
    // Holds references to the group, the members and the widths, so all three must outlive the
    // writer.
    GroupWriter(const ReasonGroup& group, const std::vector<const JobRecord*>& members, std::uint16_t ipmsgPort,
                const TextWidths& widths, int lineWidth)
        : group_(group), members_(members), widths_(widths), lineWidth_(lineWidth),
          head_(Label(group, ipmsgPort) + u" (" + DecimalText(members.size()) + u")") {
        if (group.blankLines) return;  // a blank line has no name to give
        named_ = Collapsed(members);
        if (group.failure != Failure::Other) return;  // the label says why
        // Both rows of Failure::Other come this far, the interrupted one too. One example is
        // enough, from the first member that has one.
        for (const JobRecord* member : members) {
            example_ = OtherExample(*member, CutToWidth(member->recipient, widths, NameWidth()));
            if (!example_.empty()) break;
        }
    }

    // Changes nothing in the writer, so ReportBurst can call it with 0 to learn the least it
    // takes, then again with its real share of lines.
    GroupPart Write(int maxLines) const {
        LineBreaker breaker(widths_, lineWidth_);
        if (group_.blankLines) {
            breaker.Add(head_ + u".");
            return {breaker.Text(), breaker.Lines()};
        }
        const int exampleLines = example_.empty() ? 0 : LinesAtWidth(example_, widths_, lineWidth_);
        breaker.Add(head_ + u":");
        std::size_t shownLines = 0;
        for (std::size_t i = 0; i < named_.size(); ++i) {
            std::u16string piece(i == 0 ? u" " : u", ");
            piece += NameOf(named_[i]);
            // Lines of the list still unnamed if this name goes in: of 10 members with 3 shown, a
            // name that stands for 2 leaves 5.
            const std::size_t left = members_.size() - shownLines - named_[i].lines;
            // Measured together with the count that would close the sentence and with the example,
            // since both must still fit after this name. The first name is exempt, so a reason is
            // not left without one.
            if (i > 0 && breaker.LinesWith(piece + Rest(left)) + exampleLines > maxLines) break;
            breaker.Add(piece);
            shownLines += named_[i].lines;
        }
        // The rest is counted in lines of the list, not in different names, so that it adds up to
        // the number in the label.
        breaker.Add(Rest(members_.size() - shownLines));
        if (exampleLines == 0) return {breaker.Text(), breaker.Lines()};
        return {breaker.Text() + u"\r\n" + BrokenToWidth(example_, widths_, lineWidth_), breaker.Lines() + exampleLines};
    }

private:
    // A name takes two thirds of a line at most, so that a few long names
    // still leave room for the count.
    int NameWidth() const { return lineWidth_ * 2 / 3; }
    std::u16string NameOf(const Named& named) const {
        std::u16string name = CutToWidth(named.first->recipient, widths_, NameWidth());
        if (named.lines > 1) name += u" (" + Times(named.lines) + u")";
        return name;
    }
    static std::u16string Rest(std::size_t left) {
        return left == 0 ? u"." : u" и ещё " + DecimalText(left) + u".";
    }

    const ReasonGroup& group_;
    const std::vector<const JobRecord*>& members_;
    const TextWidths& widths_;
    int lineWidth_;
    std::u16string head_;
    std::vector<Named> named_;
    std::u16string example_;
};

// The jobs the report counts (a group's, not withdrawn), those of them that
// failed, in the list's order, and the courier's own single send, if any.
struct Tally {
    // Pointers into the list given to TallyOf, good for as long as that list is unchanged.
    std::vector<const JobRecord*> counted, failed;
    const JobRecord* ownSingle = nullptr;
};

Tally TallyOf(const std::vector<JobRecord>& jobs) {
    Tally tally;
    for (const JobRecord& job : jobs) {
        if (job.withdrawn) continue;
        if (job.single) {
            // A single send that isn't the courier's own is dropped here, as its own copy tells
            // its failure.
            if (job.own) tally.ownSingle = &job;
            continue;
        }
        tally.counted.push_back(&job);
        // A job still running is counted but not failed.
        if (job.done && job.result.exitCode != ExitDelivered) tally.failed.push_back(&job);
    }
    // Jobs are listed as they were admitted, which may differ from the order their copies started
    // in. Equal times keep the order of admission.
    std::stable_sort(tally.failed.begin(), tally.failed.end(),
                     [](const JobRecord* a, const JobRecord* b) { return a->startedAt < b->startedAt; });
    return tally;
}

}  // namespace

std::optional<BurstReport> ReportBurst(const std::vector<JobRecord>& jobs, std::uint16_t ipmsgPort,
                                       std::u16string_view closing, const TextWidths& widths, BoxRoom room) {
    const Tally tally = TallyOf(jobs);
    // With no line of a group, the one thing left to tell is the failure of the courier's own
    // single send.
    if (tally.counted.empty()) {
        const JobRecord* own = tally.ownSingle;
        if (own == nullptr || !own->done || own->result.exitCode == ExitDelivered) return std::nullopt;
        std::u16string text = FailureReport(own->recipient, own->result.attempts);
        if (!closing.empty()) text += u"\r\n\r\n" + std::u16string(closing);
        return BurstReport{std::u16string(NotDeliveredTitle), std::move(text)};
    }
    if (tally.failed.empty()) return std::nullopt;

    const std::u16string head =
        u"Не доставлено: " + DecimalText(tally.failed.size()) + u" из " + DecimalText(tally.counted.size()) + u".";
    std::vector<std::vector<const JobRecord*>> members;
    std::vector<GroupWriter> writers;
    // Each writer keeps a reference to its element of `members`. Room for every row is reserved
    // beforehand because a reallocation in this loop would leave those references dangling.
    members.reserve(std::size(ReasonGroups));
    for (const ReasonGroup& group : ReasonGroups) {
        std::vector<const JobRecord*> in;
        for (const JobRecord* job : tally.failed) {
            if (InGroup(*job, group)) in.push_back(job);
        }
        if (in.empty()) continue;
        members.push_back(std::move(in));
        writers.emplace_back(group, members.back(), ipmsgPort, widths, room.lineWidth);
    }

    // Every part but the names takes its lines first; each reason in turn
    // then names as many as the lines left allow, the first one always.
    int used = LinesAtWidth(head, widths, room.lineWidth);
    // The 1 is the blank line before the closing text.
    if (!closing.empty()) used += 1 + LinesAtWidth(closing, widths, room.lineWidth);
    std::vector<int> least;
    for (const GroupWriter& writer : writers) {
        least.push_back(1 + writer.Write(0).lines);  // with the blank line before it
        used += least.back();
    }
    BurstReport report;
    report.title = u"Сообщение доставлено не всем";
    report.text = BrokenToWidth(head, widths, room.lineWidth);
    for (std::size_t i = 0; i < writers.size(); ++i) {
        // A part may use what the other parts' current needs leave over, less its own blank line.
        // With 20 lines, 10 used and a least of 3, the first reason gets 20 - 7 - 1 = 12. If it
        // takes 5, `used` becomes 13, and a second reason with a least of 3 gets 20 - 10 - 1 = 9.
        const GroupPart part = writers[i].Write(room.lines - (used - least[i]) - 1);
        used += 1 + part.lines - least[i];
        report.text += u"\r\n\r\n" + part.text;
    }
    if (!closing.empty()) report.text += u"\r\n\r\n" + BrokenToWidth(closing, widths, room.lineWidth);
    return report;
}

BurstProgress ProgressOf(const std::vector<JobRecord>& jobs) {
    BurstProgress progress;
    for (const JobRecord& job : jobs) {
        // Each job left goes to exactly one of the three counts, so `sent` is their sum. A
        // withdrawal takes its job out again, and `sent` can go down.
        if (job.withdrawn || job.single) continue;
        ++progress.sent;
        if (!job.done) {
            ++progress.waiting;
        } else if (job.result.exitCode == ExitDelivered) {
            ++progress.delivered;
        } else {
            ++progress.failed;
        }
    }
    return progress;
}

std::u16string ProgressText(const BurstProgress& progress) {
    return u"Отправлено: " + DecimalText(progress.sent) + u"\r\nДоставлено: " + DecimalText(progress.delivered) +
           u"\r\nНе доставлено: " + DecimalText(progress.failed) + u"\r\nЖдут ответа: " +
           DecimalText(progress.waiting);
}

// To be asked once no job is running: an unfinished job is not among the failed, so it would be
// told as delivered.
std::optional<BurstReport> GroupOutcome(const std::vector<JobRecord>& jobs, std::uint16_t ipmsgPort,
                                        std::u16string_view closing, const TextWidths& widths, BoxRoom room) {
    const Tally tally = TallyOf(jobs);
    if (tally.counted.empty()) return std::nullopt;
    if (!tally.failed.empty()) return ReportBurst(jobs, ipmsgPort, closing, widths, room);
    std::u16string text = u"Доставлено всем: " + DecimalText(tally.counted.size());
    if (!closing.empty()) text += u"\r\n\r\n" + BrokenToWidth(closing, widths, room.lineWidth);
    return BurstReport{u"Сообщение доставлено всем", std::move(text), true};
}

namespace {

std::u16string Attempts(const std::vector<Attempt>& attempts) {
    std::u16string text;
    for (const Attempt& attempt : attempts) {
        // Each attempt brings its own leading space, so the list can follow a full stop or a colon
        // directly.
        text += u' ';
        text += TransportName(attempt.transport);
        text += u": ";
        text += attempt.outcome.reason;
        // The colon and space are already in, so back() has a character to read even when the
        // reason is empty.
        if (text.back() != u'.') text += u'.';
    }
    return text;
}

// ", показано в 7 сеансах": a terminal server whose receiver counted them.
std::u16string SessionsShown(std::uint32_t sessions) {
    if (sessions < 2) return {};
    // The singular form goes with 21 and 101 but not with 11 or 111. One session or none is not
    // worth a mention.
    const bool one = sessions % 10 == 1 && sessions % 100 != 11;
    return u", показано в " + DecimalText(sessions) + (one ? u" сеансе" : u" сеансах");
}

std::u16string Verdict(const JobRecord& job, std::uint16_t ipmsgPort) {
    // Tested before the rest because Withdraw marks the job done and leaves its result as it was,
    // which would otherwise read as a verdict.
    if (job.withdrawn) return u"не учтено: копия Netsend не узнала, что курьер взял её строку, и доставляла сама";
    if (!job.done) return u"не завершено";
    if (job.settled == Settled::ShownHere) return u"показано на этом компьютере";
    if (job.settled == Settled::NotShownHere) return u"не доставлено: сообщение не удалось показать на этом компьютере";
    if (job.settled == Settled::BlankLine) return u"не отправлено: пустая строка в List.txt";
    if (job.result.exitCode == ExitDelivered) {
        const std::u16string delivered = u"доставлено" + SessionsShown(job.result.sessions);
        // Attempts on a delivered job are the ways that failed before one succeeded.
        return job.result.attempts.empty() ? delivered : delivered + u"; до того не удалось:" + Attempts(job.result.attempts);
    }
    for (const ReasonGroup& group : ReasonGroups) {
        if (!group.blankLines && InGroup(job, group)) {
            std::u16string label = Label(group, ipmsgPort);
            // Mid-sentence: its first letter small (the labels begin with a Cyrillic capital).
            if (!label.empty() && label[0] >= u'А' && label[0] <= u'Я') label[0] = static_cast<char16_t>(label[0] + 0x20);
            return u"не доставлено: " + label + u"." + Attempts(job.result.attempts);
        }
    }
    // A failure that fits no row still gets its attempts written out.
    return u"не доставлено." + Attempts(job.result.attempts);
}

}  // namespace

std::optional<std::u16string> GroupRecord(const std::vector<JobRecord>& jobs, std::u16string_view text,
                                          std::u16string_view when, std::uint16_t ipmsgPort,
                                          const std::vector<std::u16string>& notes) {
    std::vector<const JobRecord*> lines;
    for (const JobRecord& job : jobs) {
        // Withdrawn jobs stay in, unlike in the tally, so the lines can outnumber delivered and
        // failed together: of 10 lines with one withdrawn and 2 failed, 7 are given as delivered.
        if (!job.single) lines.push_back(&job);
    }
    if (lines.empty()) return std::nullopt;
    std::stable_sort(lines.begin(), lines.end(),
                     [](const JobRecord* a, const JobRecord* b) { return a->startedAt < b->startedAt; });
    const Tally tally = TallyOf(jobs);
    std::u16string record = u"Netsend: сообщение группе\r\nВремя: " + std::u16string(when) + u"\r\n";
    record += text.empty() ? u"Текст: не известен (ни одна строка не уходила с этого компьютера)\r\n"
                           : u"Текст:\r\n" + std::u16string(text) + u"\r\n";
    record += u"Строк в списке: " + DecimalText(lines.size()) + u"; доставлено: " +
              DecimalText(tally.counted.size() - tally.failed.size()) + u", не доставлено: " +
              DecimalText(tally.failed.size()) + u".\r\n\r\n";
    std::size_t number = 0;
    for (const JobRecord* job : lines) {
        const std::u16string name = job->settled == Settled::BlankLine ? u"(пустая строка)" : job->recipient;
        record += DecimalText(++number) + u". " + name + u" — " + Verdict(*job, ipmsgPort);
        // The notes go by a job's place in `jobs`, not by its number in the sorted record: the
        // line numbered 3 may be jobs[0] and takes notes[0]. This needs the pointers to lead into
        // `jobs` itself, not into copies. A list of notes shorter than the jobs is allowed.
        const auto index = static_cast<std::size_t>(job - jobs.data());
        if (index < notes.size() && !notes[index].empty()) record += u"; " + notes[index];
        record += u"\r\n";
    }
    return record;
}

// Comes as one unbroken line. As the `closing` of a group's box it is broken to the room's width
// there, a long path included.
std::u16string SavedRecordNotice(std::u16string_view path) {
    return u"Отчёт о каждой строке списка, с причинами, сохранён в файле «" + std::u16string(path) +
           u"»; его можно открыть в Блокноте.";
}

std::u16string UnsavedRecordNotice() {
    return u"Отчёт о каждой строке списка сохранить в файл не удалось: ни в папку «Документы», ни во временную "
           u"папку его записать нельзя.";
}

}  // namespace netsend
