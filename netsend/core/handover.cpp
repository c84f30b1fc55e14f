#include "netsend/core/handover.h"

#include <algorithm>

#include "netsend/core/outcome.h"
#include "netsend/core/text.h"

namespace netsend {

namespace {

void PutU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t GetU32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void PutUnits(std::string& out, std::u16string_view text) {
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
}

std::u16string GetUnits(std::string_view bytes, std::size_t at, std::size_t units) {
    std::u16string text(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[at + 2 * i]) |
                                        (static_cast<unsigned char>(bytes[at + 2 * i + 1]) << 8));
    }
    return text;
}

constexpr std::string_view JobTag = "NSJ1";
constexpr std::string_view AcceptedTag = "NSA1";
constexpr std::string_view RefusedTag = "NSR1";
constexpr std::string_view OutcomeTag = "NSO1";

}  // namespace

std::string EncodeJob(std::u16string_view recipient, std::u16string_view text, const Settings& settings) {
    const std::u16string arguments = u" /" + std::u16string(recipient) + u" /" + std::u16string(text);
    const std::u16string settingsText = SettingsText(settings);
    std::string out(JobTag);
    PutU32(out, static_cast<std::uint32_t>(arguments.size()));
    PutU32(out, static_cast<std::uint32_t>(settingsText.size()));
    PutUnits(out, arguments);
    PutUnits(out, settingsText);
    return out;
}

std::optional<Job> DecodeJob(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.size() > MaxJobBytes || bytes.substr(0, 4) != JobTag) return std::nullopt;
    const std::uint64_t arguments = GetU32(bytes, 4);
    const std::uint64_t settings = GetU32(bytes, 8);
    if (settings > MaxSettingsTextUnits || 12 + 2 * (arguments + settings) != bytes.size()) return std::nullopt;

    // The program token is the platform's business; here there is none.
    Job job;
    job.command = ParseCommandLine(u"Netsend.exe" + GetUnits(bytes, 12, arguments));
    if (job.command.kind != CommandKind::Send) return std::nullopt;
    const SettingsResult parsed = ParseSettings(GetUnits(bytes, 12 + 2 * arguments, settings));
    if (!parsed.ok) return std::nullopt;
    job.settings = parsed.settings;
    return job;
}

std::string EncodeReply(Reply reply) { return std::string(reply == Reply::Accepted ? AcceptedTag : RefusedTag); }

std::optional<Reply> DecodeReply(std::string_view bytes) {
    if (bytes == AcceptedTag) return Reply::Accepted;
    if (bytes == RefusedTag) return Reply::Refused;
    return std::nullopt;
}

std::string EncodeOutcome(int exitCode) {
    std::string out(OutcomeTag);
    PutU32(out, static_cast<std::uint32_t>(exitCode));
    return out;
}

std::optional<int> DecodeOutcome(std::string_view bytes) {
    if (bytes.size() != 8 || bytes.substr(0, 4) != OutcomeTag) return std::nullopt;
    const std::uint32_t code = GetU32(bytes, 4);
    // Only the codes a delivery can end with.
    if (code != ExitDelivered && (code < 3 || code > 7)) return std::nullopt;
    return static_cast<int>(code);
}

HandOverMove HandOver::After(HandOverEvent event) {
    if (event == HandOverEvent::Outcome) return HandOverMove::Done;
    // Every way round counts, a pipe that cannot be made among them, so
    // that a copy never circles for good.
    if (++tries_ >= MaxTries) return HandOverMove::DeliverAlone;
    // A free pipe is worth taking: whoever takes it serves the rest.
    return event == HandOverEvent::NoCourier ? HandOverMove::BecomeCourier : HandOverMove::TryAgain;
}

std::optional<std::size_t> Burst::Admit(std::u16string recipient, bool own, std::uint64_t nowMs) {
    if (closed_) return std::nullopt;
    JobRecord record;
    record.recipient = std::move(recipient);
    record.own = own;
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
};

// In the order a person would look into them.
constexpr ReasonGroup ReasonGroups[] = {
    {Failure::NoAnswer, u"нет ответа (компьютер выключен или недоступен)"},
    {Failure::PortTaken, u""},  // PortTakenReason, which names the port
    {Failure::NameNotFound, u"имя не найдено в сети"},
    {Failure::AccessDenied, u"доступ запрещён"},
    {Failure::NoSession, u"на компьютере никто не работает"},
    {Failure::Other, u"другая ошибка"},
};

std::u16string ShownName(std::u16string_view name) {
    if (name.size() <= ReportNameUnits) return std::u16string(name);
    return std::u16string(name.substr(0, ReportNameUnits - 1)) + u"…";
}

}  // namespace

std::optional<BurstReport> ReportBurst(const std::vector<JobRecord>& jobs, std::uint16_t ipmsgPort) {
    std::vector<const JobRecord*> counted, failed;
    for (const JobRecord& job : jobs) {
        if (job.withdrawn) continue;
        counted.push_back(&job);
        if (job.done && job.result.exitCode != ExitDelivered) failed.push_back(&job);
    }
    if (failed.empty()) return std::nullopt;
    if (counted.size() == 1) {
        return BurstReport{u"Сообщение не доставлено", FailureReport(failed[0]->recipient, failed[0]->result.attempts)};
    }

    BurstReport report;
    report.title = u"Сообщение доставлено не всем";
    report.text = u"Не доставлено: " + DecimalText(failed.size()) + u" из " + DecimalText(counted.size()) + u".";
    std::size_t budget = ReportNamesBudgetUnits;
    for (const ReasonGroup& group : ReasonGroups) {
        std::vector<const JobRecord*> members;
        for (const JobRecord* job : failed) {
            if (DecidingFailure(job->result.attempts) == group.failure) members.push_back(job);
        }
        if (members.empty()) continue;
        const std::u16string label =
            group.failure == Failure::PortTaken ? PortTakenReason(ipmsgPort) : std::u16string(group.label);
        std::u16string line = u"\r\n\r\n" + label + u" — " + DecimalText(members.size()) + u": ";
        std::size_t shown = 0;
        while (shown < members.size()) {
            const std::u16string name = ShownName(members[shown]->recipient);
            if (shown > 0 && name.size() + 2 > budget) break;
            if (shown > 0) line += u", ";
            line += name;
            budget -= std::min(budget, name.size() + 2);
            ++shown;
        }
        if (shown < members.size()) line += u" и ещё " + DecimalText(members.size() - shown);
        line += u".";
        if (group.failure == Failure::Other) {
            // Nothing more telling to group by: one example of what happened.
            const JobRecord& first = *members.front();
            for (const Attempt& attempt : first.result.attempts) {
                if (attempt.outcome.failure == Failure::Other) {
                    line += u"\r\nНапример, «" + ShownName(first.recipient) + u"»: " + TransportName(attempt.transport) +
                            u": " + attempt.outcome.reason;
                    break;
                }
            }
        }
        report.text += line;
    }
    report.text += u"\r\n\r\nПодробно причину покажет отправка одному получателю.";
    return report;
}

}  // namespace netsend
