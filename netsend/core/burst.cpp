#include "netsend/core/burst.h"

#include <algorithm>

#include "ipmsg/ipmsg.h"
#include "netsend/core/outcome.h"
#include "netsend/core/text.h"

namespace netsend {

std::optional<std::size_t> Burst::Admit(std::u16string recipient, bool own, std::uint64_t nowMs,
                                        std::uint32_t turnMs) {
    JobRecord record;
    record.recipient = std::move(recipient);
    record.own = own;
    record.turnMs = turnMs;
    return Admit(std::move(record), nowMs);
}

std::optional<std::size_t> Burst::Admit(JobRecord record, std::uint64_t nowMs) {
    if (closed_) return std::nullopt;
    record.done = false;
    record.withdrawn = false;
    jobs_.push_back(std::move(record));
    ++running_;
    lastChange_ = nowMs;
    return jobs_.size() - 1;
}

void Burst::Finish(std::size_t job, DeliveryResult result, std::uint64_t nowMs) {
    if (job >= jobs_.size() || jobs_[job].done) return;
    jobs_[job].done = true;
    jobs_[job].result = std::move(result);
    --running_;
    lastChange_ = nowMs;
}

void Burst::Withdraw(std::size_t job, std::uint64_t nowMs) {
    if (job >= jobs_.size() || jobs_[job].done) return;
    jobs_[job].done = true;
    jobs_[job].withdrawn = true;
    --running_;
    lastChange_ = nowMs;
}

std::uint32_t Burst::QueuedMs(std::u16string_view recipient) const {
    std::uint64_t queued = 0;
    for (const JobRecord& job : jobs_) {
        if (!job.done && EqualsIgnoringCase(job.recipient, recipient)) queued += job.turnMs;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(queued, MaxQueuedMs));
}

bool Burst::CloseIfQuiet(std::uint64_t nowMs) {
    if (!closed_ && running_ == 0 && nowMs >= lastChange_ + Quiet()) closed_ = true;
    return closed_;
}

std::optional<std::uint64_t> Burst::QuietAt() const {
    if (running_ != 0) return std::nullopt;
    return lastChange_ + Quiet();
}

namespace {

struct ReasonGroup {
    Failure failure;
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
    {Failure::NoSession, u"Нет активного сеанса пользователя"},
    {Failure::Other, u"Другая ошибка"},
    {Failure::None, u"Пустая строка в List.txt", true},
};

bool InGroup(const JobRecord& job, const ReasonGroup& group) {
    if (group.interrupted || job.interrupted) return group.interrupted && job.interrupted;
    const bool blank = job.settled == Settled::BlankLine;
    if (group.blankLines || blank) return group.blankLines && blank;
    return DecidingFailure(job.result.attempts) == group.failure;
}

std::u16string ShownName(std::u16string_view name) {
    if (name.size() <= ReportNameUnits) return std::u16string(name);
    return std::u16string(name.substr(0, ReportNameUnits - 1)) + u"…";
}

// "2 раза", "5 раз".
std::u16string Times(std::size_t count) {
    const std::size_t tens = count % 100, ones = count % 10;
    const bool few = ones >= 2 && ones <= 4 && (tens < 12 || tens > 14);
    return DecimalText(count) + (few ? u" раза" : u" раз");
}

std::u16string Label(const ReasonGroup& group, std::uint16_t ipmsgPort) {
    if (group.failure == Failure::NoAnswer && !group.interrupted) return u"Нет ответа: " + NoAnswerReason(ipmsgPort);
    if (group.failure != Failure::PortTaken) return std::u16string(group.label);
    std::u16string label = PortTakenReason(ipmsgPort);
    if (!label.empty() && label[0] == u'н') label[0] = u'Н';
    return label;
}

// The one example the "other" group gives, there being nothing more telling
// to group by.
std::u16string OtherExample(const JobRecord& job) {
    if (job.settled == Settled::NotShownHere) {
        return u"\r\nНапример, для «" + ShownName(job.recipient) + u"» — сообщение не удалось показать на этом компьютере.";
    }
    for (const Attempt& attempt : job.result.attempts) {
        if (attempt.outcome.failure == Failure::Other) {
            return u"\r\nНапример, для «" + ShownName(job.recipient) + u"» (" + TransportName(attempt.transport) +
                   u") — " + attempt.outcome.reason;
        }
    }
    return {};
}

// One recipient of a group, however many of its lines failed alike.
struct Named {
    const JobRecord* first;
    std::size_t lines;
};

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

std::u16string NameOf(const Named& named, bool whole) {
    std::u16string name = whole ? named.first->recipient : ShownName(named.first->recipient);
    if (named.lines > 1) name += u" (" + Times(named.lines) + u")";
    return name;
}

// One reason's part of the report: in the box, its names as far as the
// budget of names goes (and that is spent); in the file, every one whole.
struct GroupPart {
    std::u16string box;
    std::u16string file;
    bool cut = false;  // the box gave the rest as a count
};

GroupPart PartOf(const ReasonGroup& group, const std::vector<const JobRecord*>& members, std::uint16_t ipmsgPort,
                 std::size_t& budget) {
    GroupPart part;
    const std::u16string head = u"\r\n\r\n" + Label(group, ipmsgPort) + u" (" + DecimalText(members.size()) + u")";
    if (group.blankLines) {
        // A blank line has no name to give.
        part.box = head + u".";
        part.file = head;
        return part;
    }
    const std::vector<Named> named = Collapsed(members);
    part.box = head + u": ";
    std::size_t shown = 0, shownLines = 0;
    while (shown < named.size()) {
        const std::u16string name = NameOf(named[shown], false);
        if (shown > 0 && name.size() + 2 > budget) break;
        if (shown > 0) part.box += u", ";
        part.box += name;
        budget -= std::min(budget, name.size() + 2);
        shownLines += named[shown].lines;
        ++shown;
    }
    if (shown < named.size()) {
        part.box += u" и ещё " + DecimalText(members.size() - shownLines);
        part.cut = true;
    }
    part.box += u".";
    // The file names everyone, whole, one to a line.
    part.file = head + u":";
    for (const Named& one : named) part.file += u"\r\n" + NameOf(one, true);
    if (group.failure == Failure::Other) {
        for (const JobRecord* member : members) {
            const std::u16string example = OtherExample(*member);
            if (example.empty()) continue;
            part.box += example;
            part.file += u"\r\n" + example.substr(2);
            break;
        }
    }
    return part;
}

// The jobs the report counts (a group's, not withdrawn), those of them that
// failed, in the list's order, and the courier's own single send, if any.
struct Tally {
    std::vector<const JobRecord*> counted, failed;
    const JobRecord* ownSingle = nullptr;
};

Tally TallyOf(const std::vector<JobRecord>& jobs) {
    Tally tally;
    for (const JobRecord& job : jobs) {
        if (job.withdrawn) continue;
        if (job.single) {
            if (job.own) tally.ownSingle = &job;
            continue;
        }
        tally.counted.push_back(&job);
        if (job.done && job.result.exitCode != ExitDelivered) tally.failed.push_back(&job);
    }
    std::stable_sort(tally.failed.begin(), tally.failed.end(),
                     [](const JobRecord* a, const JobRecord* b) { return a->startedAt < b->startedAt; });
    return tally;
}

}  // namespace

std::optional<BurstReport> ReportBurst(const std::vector<JobRecord>& jobs, std::uint16_t ipmsgPort) {
    const Tally tally = TallyOf(jobs);
    if (tally.counted.empty()) {
        const JobRecord* own = tally.ownSingle;
        if (own == nullptr || !own->done || own->result.exitCode == ExitDelivered) return std::nullopt;
        return BurstReport{std::u16string(NotDeliveredTitle), FailureReport(own->recipient, own->result.attempts), {}};
    }
    if (tally.failed.empty()) return std::nullopt;

    BurstReport report;
    report.title = u"Сообщение доставлено не всем";
    report.text = u"Не доставлено: " + DecimalText(tally.failed.size()) + u" из " + DecimalText(tally.counted.size()) + u".";
    std::u16string whole = report.text;
    bool cut = false;
    std::size_t budget = ReportNamesBudgetUnits;
    for (const ReasonGroup& group : ReasonGroups) {
        std::vector<const JobRecord*> members;
        for (const JobRecord* job : tally.failed) {
            if (InGroup(*job, group)) members.push_back(job);
        }
        if (members.empty()) continue;
        const GroupPart part = PartOf(group, members, ipmsgPort, budget);
        report.text += part.box;
        whole += part.file;
        cut = cut || part.cut;
    }
    const bool named = std::any_of(tally.failed.begin(), tally.failed.end(),
                                   [](const JobRecord* job) { return job->settled != Settled::BlankLine; });
    if (named) report.text += u"\r\n\r\nПодробную причину для любого из них покажет отправка сообщения только ему.";
    if (cut) report.whole = whole + u"\r\n";
    return report;
}

std::u16string SavedReportNotice(std::u16string_view path) {
    return u"\r\n\r\nВесь список сохранён в файле «" + std::u16string(path) + u"», его можно открыть в Блокноте.";
}

std::u16string UnsavedReportNotice() {
    return u"\r\n\r\nВесь список сохранить в файл не удалось.";
}

}  // namespace netsend
