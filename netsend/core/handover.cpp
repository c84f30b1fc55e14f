/*
 * Holds the hand-over of a message from one copy of the program to the courier that sends for the
 * session, and the courier's account of its jobs. Encode and Decode functions pair up around a
 * four-byte tag, and the decoders refuse whatever does not fit exactly. HandOver::After picks a
 * copy's next move from what happened at the pipe. Burst keeps the job records, from Admit to
 * Finish or Withdraw, and closes after a quiet spell; ReportBurst turns such records into one box,
 * grouped by reason.
 */
#include "netsend/core/handover.h"

#include <algorithm>

#include "netsend/core/ipmsg.h"
#include "netsend/core/outcome.h"
#include "netsend/core/text.h"

namespace netsend {

namespace {

// Low byte first whatever the machine's own order: 0x0102 goes out as 02 01 00 00.
void PutU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The caller must have checked that four bytes stand at `at`. The cast to unsigned char keeps a
// byte above 0x7F from spreading its sign over the higher bits.
std::uint32_t GetU32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Units go out as they are, low byte first, with no conversion, so even an unpaired surrogate
// comes back unchanged.
void PutUnits(std::string& out, std::u16string_view text) {
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
}

// `units` counts UTF-16 units, so 2 * units bytes must stand from `at` on; the callers check this
// against the size first.
std::u16string GetUnits(std::string_view bytes, std::size_t at, std::size_t units) {
    std::u16string text(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[at + 2 * i]) |
                                        (static_cast<unsigned char>(bytes[at + 2 * i + 1]) << 8));
    }
    return text;
}

// Each tag is four bytes long: the decoders compare the first four bytes and read their fields
// from offset 4.
constexpr std::string_view JobTag = "NSJ1";
constexpr std::string_view SingleJobTag = "NSS1";
constexpr std::string_view SettledJobTag = "NSK1";
constexpr std::string_view AcceptedTag = "NSA1";
constexpr std::string_view RefusedTag = "NSR1";
constexpr std::string_view OutcomeTag = "NSO1";

}  // namespace

// No attempts are listed, as no way was tried; the exit code alone tells how it went.
DeliveryResult SettledResult(Settled settled) {
    DeliveryResult result;
    switch (settled) {
        case Settled::ShownHere: result.exitCode = ExitDelivered; break;
        case Settled::NotShownHere: result.exitCode = ExitCodeFor(Failure::Other); break;
        case Settled::BlankLine: result.exitCode = ExitUsage; break;
    }
    return result;
}

std::string EncodeJob(std::u16string_view recipient, std::u16string_view text, const Settings& settings,
                      bool single, std::uint32_t packet, bool sentBefore) {
    // The job travels as the tail of a command line, so that DecodeJob can read it with
    // ParseCommandLine. The recipient must hold no " /" itself, or the split would fall inside it;
    // the text may.
    const std::u16string arguments = u" /" + std::u16string(recipient) + u" /" + std::u16string(text);
    const std::u16string settingsText = SettingsText(settings);
    std::string out(single ? SingleJobTag : JobTag);
    // Both lengths count units, not bytes, and come before the two texts, which have no
    // terminators.
    PutU32(out, static_cast<std::uint32_t>(arguments.size()));
    PutU32(out, static_cast<std::uint32_t>(settingsText.size()));
    PutUnits(out, arguments);
    PutUnits(out, settingsText);
    // Only with a number: a courier of an older build takes the bare form.
    if (packet != 0) {
        // The number and the flag add eight bytes, and DecodeJob knows the numbered form by that
        // length. With packet 0 sentBefore is not carried either.
        PutU32(out, packet);
        PutU32(out, sentBefore ? 1u : 0u);
    }
    return out;
}

std::string EncodeSettledJob(Settled settled, std::u16string_view recipient) {
    std::string out(SettledJobTag);
    PutU32(out, static_cast<std::uint32_t>(settled));
    PutU32(out, static_cast<std::uint32_t>(recipient.size()));
    PutUnits(out, recipient);
    return out;
}

namespace {

std::optional<Job> DecodeSettledJob(std::string_view bytes) {
    // Twelve bytes are the tag and two numbers; the upper bound allows 255 units of recipient, 522
    // bytes in all.
    if (bytes.size() < 12 || bytes.size() > 12 + 2 * MaxRecipientLength) return std::nullopt;
    const std::uint32_t how = GetU32(bytes, 4);
    // Held in 64 bits so that doubling a huge count cannot wrap round and match the real size.
    const std::uint64_t units = GetU32(bytes, 8);
    // The number is checked before it is cast to Settled, and the size must match to the byte: 3
    // units need exactly 18 bytes.
    if (how > static_cast<std::uint32_t>(Settled::BlankLine) || 12 + 2 * units != bytes.size()) return std::nullopt;
    Job job;
    job.kind = JobKind::Settled;
    job.settled = static_cast<Settled>(how);
    job.command.recipient = GetUnits(bytes, 12, units);
    // Trimmed as a command line's: a blank line has none, anything else one.
    if (TrimSpaces(job.command.recipient) != job.command.recipient) return std::nullopt;
    if (job.command.recipient.empty() != (job.settled == Settled::BlankLine)) return std::nullopt;
    return job;
}

}  // namespace

std::optional<Job> DecodeJob(std::string_view bytes) {
    // A settled job has its own layout and bounds, so it branches off before the checks below,
    // which would refuse its tag.
    if (bytes.substr(0, 4) == SettledJobTag) return DecodeSettledJob(bytes);
    const bool single = bytes.substr(0, 4) == SingleJobTag;
    if (bytes.size() < 12 || bytes.size() > MaxJobBytes || (bytes.substr(0, 4) != JobTag && !single)) {
        return std::nullopt;
    }
    const std::uint64_t arguments = GetU32(bytes, 4);
    const std::uint64_t settings = GetU32(bytes, 8);
    if (settings > MaxSettingsTextUnits) return std::nullopt;
    // With 10 argument units and 20 settings units the texts end at 12 + 60 = 72: a job of 72
    // bytes is bare, one of 80 is numbered, and any other size is refused. The sum is done in 64
    // bits, so large counts cannot wrap.
    const std::uint64_t textsEnd = 12 + 2 * (arguments + settings);
    const bool numbered = textsEnd + 8 == bytes.size();
    if (textsEnd != bytes.size() && !numbered) return std::nullopt;

    // The program token is the platform's business; here there is none.
    Job job;
    job.kind = single ? JobKind::Single : JobKind::Group;
    // Parsing again applies the limits on recipient and text to what came through the pipe, as to
    // a typed line.
    job.command = ParseCommandLine(u"Netsend.exe" + GetUnits(bytes, 12, arguments));
    // Help, a key command or a usage problem is no job.
    if (job.command.kind != CommandKind::Send) return std::nullopt;
    // The token put in front above reads as a group copy's, so the parser's flag says nothing
    // here; the tag decides.
    job.command.group = !single;
    const SettingsResult parsed = ParseSettings(GetUnits(bytes, 12 + 2 * arguments, settings));
    if (!parsed.ok) return std::nullopt;
    job.settings = parsed.settings;
    if (numbered) {
        job.packet = GetU32(bytes, static_cast<std::size_t>(textsEnd));
        const std::uint32_t flags = GetU32(bytes, static_cast<std::size_t>(textsEnd) + 4);
        // A numbered job must bring a number in the ipmsg range, so 0 is refused here although
        // EncodeJob takes it to mean no number. The flag word may be only 0 or 1.
        if (job.packet < ipmsg::MinPacketNumber || job.packet > ipmsg::MaxPacketNumber || flags > 1) return std::nullopt;
        job.sentBefore = flags == 1;
    }
    return job;
}

std::string EncodeReply(Reply reply, std::uint32_t queuedMs) {
    // A refusal is the bare tag; any queue time passed with it is dropped.
    if (reply == Reply::Refused) return std::string(RefusedTag);
    std::string out(AcceptedTag);
    // Only when there is something to say: a copy of an older build takes
    // nothing but the bare tag for "accepted".
    if (queuedMs != 0) PutU32(out, queuedMs);
    return out;
}

// The counterpart of EncodeReply: a bare "accepted" reads as a queue of 0, and a longer one must
// have exactly four more bytes.
std::optional<Answer> DecodeReply(std::string_view bytes) {
    if (bytes == RefusedTag) return Answer{Reply::Refused, 0};
    if (bytes.substr(0, 4) != AcceptedTag) return std::nullopt;
    if (bytes.size() == 4) return Answer{Reply::Accepted, 0};
    if (bytes.size() == 8) return Answer{Reply::Accepted, GetU32(bytes, 4)};
    return std::nullopt;
}

std::string EncodeOutcome(int exitCode, std::u16string_view text) {
    std::string out(OutcomeTag);
    PutU32(out, static_cast<std::uint32_t>(exitCode));
    // A longer text is cut to the bound without notice. No length is sent: the decoder works it
    // out from the size.
    PutUnits(out, text.substr(0, MaxOutcomeTextUnits));
    return out;
}

std::optional<CopyOutcome> DecodeCopyOutcome(std::string_view bytes) {
    // Eight bytes of tag and code, then two for each unit, so an odd size cannot be a whole
    // message. The text may be empty.
    if (bytes.size() < 8 || bytes.size() > MaxOutcomeBytes || bytes.size() % 2 != 0 ||
        bytes.substr(0, 4) != OutcomeTag) {
        return std::nullopt;
    }
    const std::uint32_t code = GetU32(bytes, 4);
    // Only the codes a delivery can end with, and a blank line's.
    if (code != ExitDelivered && code != ExitUsage && (code < 3 || code > 7)) return std::nullopt;
    return CopyOutcome{static_cast<int>(code), GetUnits(bytes, 8, (bytes.size() - 8) / 2)};
}

// For a caller that needs only the code; a malformed text still makes the whole answer invalid.
std::optional<int> DecodeOutcome(std::string_view bytes) {
    const std::optional<CopyOutcome> outcome = DecodeCopyOutcome(bytes);
    if (!outcome) return std::nullopt;
    return outcome->exitCode;
}

// The owner must compare equal to true, whereas the process must merely not compare equal to
// false. A session that is not known does not rule the server out; a different one does.
bool IsOurCourier(const PipeServer& server, std::uint32_t ownSession) {
    if (server.ownerIsThisUser != true) return false;
    if (server.processIsThisUser == false) return false;
    return !server.session || *server.session == ownSession;
}

// The time a job may keep later ones to the same recipient waiting. Only the Ipmsg way counts;
// without it the turn is 0. Burst::QueuedMs adds these up.
std::uint32_t TurnMs(const Settings& settings) {
    const auto& order = settings.transports;
    return std::find(order.begin(), order.end(), Transport::Ipmsg) != order.end() ? settings.ipmsgTimeoutMs : 0;
}

std::uint64_t OutcomeBoundMs(const Settings& settings, std::uint32_t queuedMs) {
    // The queue time is capped again here, so a large number in a reply cannot stretch the wait
    // without limit.
    std::uint64_t bound = OutcomeMarginMs + std::min(queuedMs, MaxQueuedMs);
    for (Transport transport : settings.transports) {
        // The ways run one after another, so their longest times add up. With a Wts time-out of
        // 5000, then another way with a port wait of 2000 and a time-out of 3000, the ways add
        // 10000 plus NameLookupBoundMs.
        bound += transport == Transport::Wts
                     ? std::uint64_t{settings.wtsTimeoutMs}
                     : std::uint64_t{NameLookupBoundMs} + settings.portWaitMs + settings.ipmsgTimeoutMs;
    }
    return bound;
}

std::uint64_t BusyBoundMs(const Settings& settings) {
    // Even with a port wait of 0 a busy courier is given MinBusyBoundMs.
    return std::max<std::uint64_t>(settings.portWaitMs, MinBusyBoundMs);
}

HandOverMove HandOver::After(HandOverEvent event, std::uint64_t nowMs) {
    switch (event) {
        case HandOverEvent::Outcome: return HandOverMove::Done;
        // The courier already has the message, so the copy reports the silence instead of sending
        // it again, which could deliver it twice.
        case HandOverEvent::Overdue: return HandOverMove::ReportSilentCourier;
        case HandOverEvent::NotOurs:
            pipeNotOurs_ = true;
            return HandOverMove::DeliverAlone;
        case HandOverEvent::Busy:
            // The courier serves, others got the instance first. Delivering
            // alone now would only wait for the port that courier holds.
            stalls_ = 0;
            return nowMs >= startMs_ + busyBoundMs_ ? HandOverMove::ReportBusyCourier : HandOverMove::TryAgain;
        case HandOverEvent::Stalled:
            // Nobody offers an instance: a server that has stopped serving,
            // or one that holds the name and never will.
            return ++stalls_ >= MaxTries ? HandOverMove::DeliverAlone : HandOverMove::TryAgain;
        default: break;
    }
    // Every other way round counts, a pipe that cannot be made among them,
    // so that a copy never circles for good.
    if (++tries_ >= MaxTries) return HandOverMove::DeliverAlone;
    // A free pipe is worth taking: whoever takes it serves the rest.
    return event == HandOverEvent::NoCourier ? HandOverMove::BecomeCourier : HandOverMove::TryAgain;
}

// The message was not taken, so this counts as Failure::Other. The code in the text and the one
// returned come from the same failure and must stay alike.
CopyBox BusyCourierBox(std::u16string_view recipient, std::uint64_t waitedMs) {
    return {std::u16string(NotDeliveredTitle),
            u"Сообщение для «" + std::u16string(recipient) +
                u"» не отправлено: курьер Netsend (копия программы, которая отправляет сообщения этого сеанса) " +
                DecimalText(waitedMs) + u" мс был занят и не принял его.\r\n\r\nКод завершения: " +
                DecimalText(static_cast<std::uint64_t>(ExitCodeFor(Failure::Other))) + u".",
            ExitCodeFor(Failure::Other)};
}

// Here the message was handed over and its fate is unknown, hence NoAnswer rather than Other, and
// wording that does not claim it was lost.
CopyBox SilentCourierBox(std::u16string_view recipient, std::uint64_t waitedMs) {
    return {std::u16string(NotDeliveredTitle),
            u"Сообщение для «" + std::u16string(recipient) +
                u"» передано курьеру Netsend (копии программы, которая отправляет сообщения этого сеанса), но за " +
                DecimalText(waitedMs) +
                u" мс он не сообщил, доставлено ли оно. Ещё раз оно не отправлялось, чтобы не прийти дважды."
                u"\r\n\r\nКод завершения: " +
                DecimalText(static_cast<std::uint64_t>(ExitCodeFor(Failure::NoAnswer))) + u".",
            ExitCodeFor(Failure::NoAnswer)};
}

TransportOutcome InterruptedOutcome(bool outOfMemory) noexcept {
    TransportOutcome outcome;
    // Set before the try, so the failure stands even when the reason cannot be stored. An
    // exception leaving this noexcept function would end the program.
    outcome.failure = Failure::Other;
    try {
        outcome.reason = outOfMemory ? u"отправка прервана: программе не хватило памяти."
                                     : u"отправка прервана из-за внутренней ошибки программы.";
    } catch (...) {
        // Not even room for the reason: the failure is told all the same.
    }
    return outcome;
}

std::optional<std::size_t> Burst::Admit(std::u16string recipient, bool own, std::uint64_t nowMs,
                                        std::uint32_t turnMs) {
    JobRecord record;
    record.recipient = std::move(recipient);
    record.own = own;
    record.turnMs = turnMs;
    // The rest of the record keeps its defaults; the other overload does the admitting.
    return Admit(std::move(record), nowMs);
}

std::optional<std::size_t> Burst::Admit(JobRecord record, std::uint64_t nowMs) {
    // Once closed, a burst takes nothing more, and the caller must find the job another way.
    if (closed_) return std::nullopt;
    // The record may come in with these set; cleared, they agree with the running count raised
    // below.
    record.done = false;
    record.withdrawn = false;
    jobs_.push_back(std::move(record));
    ++running_;
    lastChange_ = nowMs;
    // The index is the job's handle for Finish and Withdraw. Records are appended, so it equals
    // the order of admission.
    return jobs_.size() - 1;
}

void Burst::Finish(std::size_t job, DeliveryResult result, std::uint64_t nowMs) {
    // An unknown index or a job already ended is ignored, so the running count falls once for each
    // job and the first result stands.
    if (job >= jobs_.size() || jobs_[job].done) return;
    jobs_[job].done = true;
    jobs_[job].result = std::move(result);
    --running_;
    lastChange_ = nowMs;
}

void Burst::Withdraw(std::size_t job, std::uint64_t nowMs) {
    if (job >= jobs_.size() || jobs_[job].done) return;
    // A withdrawn job is also done, so it no longer adds to the queue or holds the burst open;
    // ReportBurst leaves it out altogether.
    jobs_[job].done = true;
    jobs_[job].withdrawn = true;
    --running_;
    lastChange_ = nowMs;
}

std::uint32_t Burst::QueuedMs(std::u16string_view recipient) const {
    // Summed in 64 bits and capped before narrowing. Two unfinished jobs to "PC1" and "pc1" with
    // turns of 3000 make 6000, if the cap allows it.
    std::uint64_t queued = 0;
    for (const JobRecord& job : jobs_) {
        if (!job.done && EqualsIgnoringCase(job.recipient, recipient)) queued += job.turnMs;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(queued, MaxQueuedMs));
}

bool Burst::CloseIfQuiet(std::uint64_t nowMs) {
    // Needs both no running job and a full quiet spell since the last change: with a change at
    // 10000 and Quiet() at 2000 it closes from 12000 on. Closing is final here, and from then on
    // Admit refuses.
    if (!closed_ && running_ == 0 && nowMs >= lastChange_ + Quiet()) closed_ = true;
    return closed_;
}

std::optional<std::uint64_t> Burst::QuietAt() const {
    // With a job still running there is no such moment yet. Otherwise it is the earliest time at
    // which CloseIfQuiet would close.
    if (running_ != 0) return std::nullopt;
    return lastChange_ + Quiet();
}

namespace {

// One paragraph of the report. The order of the table below is the order of the paragraphs.
struct ReasonGroup {
    Failure failure;
    std::u16string_view label;
    bool blankLines = false;  // a group of lines with no name to give
};

// In the order a person would look into them.
constexpr ReasonGroup ReasonGroups[] = {
    {Failure::NoAnswer, u"Нет ответа, компьютер выключен или недоступен"},
    {Failure::PortTaken, u""},  // PortTakenReason, which names the port
    {Failure::NameNotFound, u"Имя не найдено в сети"},
    {Failure::AccessDenied, u"Доступ запрещён"},
    {Failure::NoSession, u"Нет активного сеанса пользователя"},
    {Failure::Other, u"Другая ошибка"},
    {Failure::None, u"Пустая строка в List.txt", true},
};

bool InGroup(const JobRecord& job, const ReasonGroup& group) {
    const bool blank = job.settled == Settled::BlankLine;
    // Blank lines and their group match only each other. Without this check first, a blank line,
    // which has no attempts, would be judged by DecidingFailure.
    if (group.blankLines || blank) return group.blankLines && blank;
    return DecidingFailure(job.result.attempts) == group.failure;
}

std::u16string ShownName(std::u16string_view name) {
    if (name.size() <= ReportNameUnits) return std::u16string(name);
    // One unit is given up for the ellipsis, so a cut name is exactly ReportNameUnits long.
    return std::u16string(name.substr(0, ReportNameUnits - 1)) + u"…";
}

// "2 раза", "5 раз".
std::u16string Times(std::size_t count) {
    const std::size_t tens = count % 100, ones = count % 10;
    // The Russian form follows the last digit, except for 12 to 14: 3 and 22 take "раза", while 5,
    // 12 and 21 take "раз".
    const bool few = ones >= 2 && ones <= 4 && (tens < 12 || tens > 14);
    return DecimalText(count) + (few ? u" раза" : u" раз");
}

std::u16string Label(const ReasonGroup& group, std::uint16_t ipmsgPort) {
    if (group.failure != Failure::PortTaken) return std::u16string(group.label);
    std::u16string label = PortTakenReason(ipmsgPort);
    // The port's reason is worded for the middle of a sentence; at the head of a paragraph its
    // first letter is raised.
    if (!label.empty() && label[0] == u'н') label[0] = u'Н';
    return label;
}

// The one example the "other" group gives, there being nothing more telling
// to group by.
std::u16string OtherExample(const JobRecord& job) {
    // A message that was to be shown here has no attempts to quote, so it gets fixed words.
    if (job.settled == Settled::NotShownHere) {
        return u"\r\nНапример, для «" + ShownName(job.recipient) + u"» — сообщение не удалось показать на этом компьютере.";
    }
    for (const Attempt& attempt : job.result.attempts) {
        if (attempt.outcome.failure == Failure::Other) {
            return u"\r\nНапример, для «" + ShownName(job.recipient) + u"» (" + TransportName(attempt.transport) +
                   u") — " + attempt.outcome.reason;
        }
    }
    // Empty when no attempt failed for an "other" reason; the caller then tries the next member.
    return {};
}

// One recipient of a group, however many of its lines failed alike.
struct Named {
    // Points into the jobs given to ReportBurst, so it holds only while that vector is left
    // unchanged.
    const JobRecord* first;
    std::size_t lines;
};

std::vector<Named> Collapsed(const std::vector<const JobRecord*>& members) {
    std::vector<Named> named;
    for (const JobRecord* job : members) {
        // Names are compared without regard to case and stay in the order first met: "PC1", "pc1",
        // "PC2" become PC1 with 2 lines and PC2 with 1. The first spelling is the one shown.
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

// `whole` gives the full name for the saved list; otherwise it is shortened for the box.
std::u16string NameOf(const Named& named, bool whole) {
    std::u16string name = whole ? named.first->recipient : ShownName(named.first->recipient);
    if (named.lines > 1) name += u" (" + Times(named.lines) + u")";
    return name;
}

}  // namespace

std::optional<BurstReport> ReportBurst(const std::vector<JobRecord>& jobs, std::uint16_t ipmsgPort) {
    std::vector<const JobRecord*> counted, failed;
    const JobRecord* ownSingle = nullptr;
    for (const JobRecord& job : jobs) {
        if (job.withdrawn) continue;
        // Single sends stay out of the group's count. Only this copy's own one is remembered, for
        // the case below where there is no group to report.
        if (job.single) {
            if (job.own) ownSingle = &job;
            continue;
        }
        counted.push_back(&job);
        // An unfinished job counts towards the total but not among the failures.
        if (job.done && job.result.exitCode != ExitDelivered) failed.push_back(&job);
    }
    if (counted.empty()) {
        // With no group jobs, the box is the ordinary failure report of the own single send, and
        // there is none if that was delivered or is not done.
        if (ownSingle == nullptr || !ownSingle->done || ownSingle->result.exitCode == ExitDelivered) return std::nullopt;
        return BurstReport{std::u16string(NotDeliveredTitle), FailureReport(ownSingle->recipient, ownSingle->result.attempts),
                           {}};
    }
    if (failed.empty()) return std::nullopt;
    // Jobs may fail in another order than they were started. The stable sort keeps the order of
    // admission where the start times are equal.
    std::stable_sort(failed.begin(), failed.end(),
                     [](const JobRecord* a, const JobRecord* b) { return a->startedAt < b->startedAt; });

    BurstReport report;
    report.title = u"Сообщение доставлено не всем";
    const std::u16string count =
        u"Не доставлено: " + DecimalText(failed.size()) + u" из " + DecimalText(counted.size()) + u".";
    report.text = count;
    // The full list is built alongside the box text, as it is known only at the end whether names
    // were left out.
    std::u16string whole = count;
    bool cut = false;
    // One budget serves all the groups, so names in an earlier paragraph leave less room for later
    // ones.
    std::size_t budget = ReportNamesBudgetUnits;
    for (const ReasonGroup& group : ReasonGroups) {
        std::vector<const JobRecord*> members;
        for (const JobRecord* job : failed) {
            if (InGroup(*job, group)) members.push_back(job);
        }
        if (members.empty()) continue;
        const std::u16string head = u"\r\n\r\n" + Label(group, ipmsgPort) + u" (" + DecimalText(members.size()) + u")";
        if (group.blankLines) {
            // A blank line has no name to give.
            report.text += head + u".";
            whole += head;
            continue;
        }
        const std::vector<Named> named = Collapsed(members);
        std::u16string line = head + u": ";
        std::size_t shown = 0, shownLines = 0;
        while (shown < named.size()) {
            const std::u16string name = NameOf(named[shown], false);
            // The first name of a group is shown even with the budget spent, so no paragraph is
            // left without one. The 2 is for the comma and space: with 20 units left and names of
            // 8, two fit and the third does not.
            if (shown > 0 && name.size() + 2 > budget) break;
            if (shown > 0) line += u", ";
            line += name;
            // The budget is unsigned, so it stops at 0 instead of wrapping when a first name
            // overruns it.
            budget -= std::min(budget, name.size() + 2);
            shownLines += named[shown].lines;
            ++shown;
        }
        if (shown < named.size()) {
            // The remainder counts failed lines, not names: with 7 members and 4 lines covered by
            // the names shown, it says 3 more.
            line += u" и ещё " + DecimalText(members.size() - shownLines);
            cut = true;
        }
        line += u".";
        // The file names everyone, whole, one to a line.
        whole += head + u":";
        for (const Named& one : named) whole += u"\r\n" + NameOf(one, true);
        if (group.failure == Failure::Other) {
            // One example is enough: the first member that has one supplies it, for both the box
            // and the full list.
            for (const JobRecord* member : members) {
                const std::u16string example = OtherExample(*member);
                if (example.empty()) continue;
                line += example;
                whole += u"\r\n" + example.substr(2);
                break;
            }
        }
        report.text += line;
    }
    // The advice to send to one recipient alone makes no sense when nothing but blank lines
    // failed, as they name nobody.
    const bool named = std::any_of(failed.begin(), failed.end(),
                                   [](const JobRecord* job) { return job->settled != Settled::BlankLine; });
    if (named) report.text += u"\r\n\r\nПодробную причину для любого из них покажет отправка сообщения только ему.";
    // Left empty when the box already names everyone, so a filled `whole` means there is a list
    // worth saving.
    if (cut) report.whole = whole + u"\r\n";
    return report;
}

// This notice and the next begin with a blank line because they are worded to follow the report's
// text.
std::u16string SavedReportNotice(std::u16string_view path) {
    return u"\r\n\r\nВесь список сохранён в файле «" + std::u16string(path) + u"», его можно открыть в Блокноте.";
}

std::u16string UnsavedReportNotice() {
    return u"\r\n\r\nВесь список сохранить в файл не удалось.";
}

}  // namespace netsend
