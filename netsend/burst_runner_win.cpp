#include "netsend/burst_runner_win.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "netsend/burst_report_win.h"
#include "netsend/core/courier_reasons.h"
#include "netsend/core/handover_bounds.h"
#include "netsend/core/ipmsg_reasons.h"
#include "netsend/core/outcome.h"
#include "netsend/core/text.h"
#include "netsend/core/wts.h"
#include "netsend/interruption_win.h"
#include "netsend/name_lookup_win.h"
#include "netsend/wts_win.h"
#include "win/callback_barrier_win.h"
#include "win/system_error_words_win.h"

namespace netsend {

namespace {

// A burst ends this long after its last job, unless another comes: a group
// send starts its copies some tens of milliseconds apart.
constexpr std::uint32_t QuietMs = 500;
// Longer while the courier's own line is the only one: only a group's copy
// becomes a courier (a single send delivers alone), and its own line may be
// settled at once (this PC, a blank line) while the next copy is still
// starting on a loaded machine; a courier that closed then would split the
// group into two bursts and two counts. A group of one line pays it once.
constexpr std::uint32_t AloneQuietMs = 2000;

// A way whose thread could not be made tries again this often, within its
// bound: a thread comes free whenever a call comes back.
constexpr DWORD ThreadRetryMs = 50;

}  // namespace

// A job on its way. What a launch reads of it never changes once made, so
// a launch reads it without the lock.
struct BurstRunner::Running {
    Command command;
    Settings settings;
    Signature signature;
    MessageNumber number;
    std::uint64_t boundMs = 0;

    // Under the lock.
    DeliveryPlan plan;
    std::uint32_t attempt = 0;  // the current way's; a callback of an earlier one is dropped
    bool inCall = false;        // the current way's call on a thread of its own has not come back
    std::uint64_t wayDeadline = 0;  // 0: the way keeps its own time
    std::uint64_t jobDeadline = 0;
    DWORD threadError = 0;       // nonzero: the current way waits for a thread
    std::shared_ptr<std::atomic<bool>> abandoned;  // the current Terminal Services call's
    bool interrupted = false;
    Ended ended;

    explicit Running(const std::vector<Transport>& order) : plan(order) {}
};

struct BurstRunner::Step {
    std::size_t id = 0;
    std::uint32_t attempt = 0;
    Transport transport = Transport::Ipmsg;
    std::shared_ptr<const Running> job;
    std::shared_ptr<std::atomic<bool>> abandoned;
};

BurstRunner::BurstRunner(const Settings& settings, const Identity& identity, bool joinable)
    : identity_(identity),
      post_(settings.ipmsgPort, settings.portWaitMs),
      burst_(joinable ? QuietMs : 0, joinable ? AloneQuietMs : 0, GetTickCount64()),
      changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

BurstRunner::Admission BurstRunner::Admit(JobRecord record) {
    std::lock_guard<std::mutex> lock(mutex_);
    Admission admission;
    if (!record.settled) admission.queuedMs = burst_.QueuedMs(record.recipient);
    admission.id = burst_.Admit(std::move(record), GetTickCount64());
    SetEvent(changed_.get());
    return admission;
}

void BurstRunner::Withdraw(std::size_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    burst_.Withdraw(id, GetTickCount64());
    SetEvent(changed_.get());
}

void BurstRunner::Finish(std::size_t id, DeliveryResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    burst_.Finish(id, std::move(result), GetTickCount64());
    SetEvent(changed_.get());
}

namespace {

// The next way of a job, as the lock leaves it: the attempt counted, its
// bound set.
template <typename Running, typename Step>
std::optional<Step> NextStep(std::size_t id, const std::shared_ptr<Running>& job, std::uint64_t now) {
    const std::optional<Transport> transport = job->plan.Current();
    if (!transport) return std::nullopt;
    Step step;
    step.id = id;
    step.attempt = ++job->attempt;
    step.transport = *transport;
    step.job = job;
    job->abandoned = std::make_shared<std::atomic<bool>>(false);
    step.abandoned = job->abandoned;
    job->inCall = true;
    job->wayDeadline = now + RowOf(*transport).callBoundMs(job->settings);
    job->threadError = 0;
    return step;
}

}  // namespace

void BurstRunner::Start(std::size_t id, const Command& command, const Settings& settings, MessageNumber number,
                        std::uint32_t queuedMs, Ended ended) noexcept {
    std::optional<Step> step;
    const bool made = RunBehindBarrier(
        [&] {
            auto job = std::make_shared<Running>(settings.transports);
            job->command = command;
            job->settings = settings;
            job->signature = SignatureOf(identity_, settings);
            job->number = number;
            job->boundMs = OutcomeBoundMs(settings, queuedMs);
            job->ended = std::move(ended);
            std::lock_guard<std::mutex> lock(mutex_);
            burst_.NoteText(command.text);
            const std::uint64_t now = GetTickCount64();
            job->jobDeadline = now + job->boundMs;
            step = NextStep<Running, Step>(id, job, now);
            running_.emplace(id, job);
            if (!step) {
                Ended none;
                EndJob(id, false, none);
            }
            SetEvent(changed_.get());
            return true;
        },
        [](CaughtFailure) noexcept { return false; });
    if (!made) {
        // No room to start it: the job ends as cut short, so the report says so.
        std::lock_guard<std::mutex> lock(mutex_);
        DeliveryResult cut;
        cut.exitCode = ExitCodeFor(Failure::Other);
        burst_.Finish(id, std::move(cut), GetTickCount64());
        burst_.MarkInterrupted(id);
        SetEvent(changed_.get());
        return;
    }
    if (step) Launch(std::move(*step));
}

// Under the lock. The job's result goes to the book; `ended` takes what the
// job's copy is to be told.
void BurstRunner::EndJob(std::size_t id, bool interrupted, Ended& ended) {
    const auto found = running_.find(id);
    if (found == running_.end()) return;
    const std::shared_ptr<Running> job = found->second;
    running_.erase(found);
    if (job->abandoned) job->abandoned->store(true);
    DeliveryResult result = job->plan.Result();
    const bool cut = (interrupted || job->interrupted) && result.exitCode != ExitDelivered;
    ended = std::move(job->ended);
    burst_.Finish(id, std::move(result), GetTickCount64());
    if (cut) burst_.MarkInterrupted(id);
}

std::optional<BurstRunner::Step> BurstRunner::Advance(std::size_t id, TransportOutcome outcome, bool interrupted,
                                                      Ended& ended) {
    const auto found = running_.find(id);
    if (found == running_.end()) return std::nullopt;
    const std::shared_ptr<Running> job = found->second;
    if (interrupted) job->interrupted = true;
    if (job->abandoned) job->abandoned->store(true);
    if (!job->plan.Record(std::move(outcome))) {
        if (std::optional<Step> step = NextStep<Running, Step>(id, job, GetTickCount64())) return step;
    }
    EndJob(id, false, ended);
    return std::nullopt;
}

void BurstRunner::OnEnded(std::size_t id, std::uint32_t attempt, TransportOutcome outcome, bool interrupted) noexcept {
    std::optional<Step> step;
    Ended ended;
    DeliveryResult told;
    RunBehindBarrier(
        [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = running_.find(id);
            if (found == running_.end() || found->second->attempt != attempt) return;  // over already
            step = Advance(id, std::move(outcome), interrupted, ended);
            if (ended) told = burst_.Jobs()[id].result;
            SetEvent(changed_.get());
        },
        [](CaughtFailure) noexcept {
            // The job's bound ends it.
        });
    if (ended) RunBehindBarrier([&] { ended(told); }, [](CaughtFailure) noexcept {});
    if (step) Launch(std::move(*step));
}

void BurstRunner::OnLookedUp(std::size_t id, std::uint32_t attempt, std::uint32_t address) noexcept {
    std::shared_ptr<const Running> job;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = running_.find(id);
        if (found == running_.end() || found->second->attempt != attempt || !found->second->inCall) return;
        found->second->inCall = false;
        found->second->wayDeadline = 0;
        job = found->second;
    }
    post_.Send(job->settings, job->signature, address, job->command.text, job->number,
               [this, id, attempt](TransportOutcome outcome, bool interrupted) {
                   OnEnded(id, attempt, std::move(outcome), interrupted);
               });
}

void BurstRunner::LaunchIpmsg(const Step& step) {
    const std::size_t id = step.id;
    const std::uint32_t attempt = step.attempt;
    const bool started = LookUpRecipient(step.job->command.recipient, [this, id, attempt](const NameLookup& lookup) {
        if (const std::optional<TransportOutcome> failure = LookupFailure(lookup)) {
            OnEnded(id, attempt, *failure, lookup.interrupted);
        } else {
            OnLookedUp(id, attempt, lookup.address);
        }
    });
    if (!started) WaitForThread(step, GetLastError());
}

// Every call at once, none queued behind another: a PC behind a firewall
// holds its call until the bound, and a queue of such calls would keep PCs
// that answer at once waiting for a turn.
void BurstRunner::LaunchWts(const Step& step) {
    const std::size_t id = step.id;
    const std::uint32_t attempt = step.attempt;
    const bool started = StartWtsDelivery(step.job->settings, step.job->signature, step.job->command.recipient,
                                          step.job->command.text, step.abandoned,
                                          [this, id, attempt](TransportOutcome outcome, bool interrupted) {
                                              OnEnded(id, attempt, std::move(outcome), interrupted);
                                          });
    if (!started) WaitForThread(step, GetLastError());
}

// Every thread the process can have may be held by calls that hang: the
// way waits for one within its own bound, and ends at the bound as having
// had none.
void BurstRunner::WaitForThread(const Step& step, DWORD error) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = running_.find(step.id);
    if (found == running_.end() || found->second->attempt != step.attempt) return;
    found->second->threadError = error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY;
    starved_.push_back(step);
    SetEvent(changed_.get());
}

// Under the lock: the ways that wait for a thread and are still wanted,
// lookups first (each holds its thread a moment; a call may hold it for good).
std::vector<BurstRunner::Step> BurstRunner::TakeStarved() {
    std::vector<Step> retry;
    for (Step& step : starved_) {
        const auto found = running_.find(step.id);
        if (found == running_.end() || found->second->attempt != step.attempt) continue;
        found->second->threadError = 0;
        retry.push_back(std::move(step));
    }
    starved_.clear();
    std::stable_partition(retry.begin(), retry.end(),
                          [](const Step& step) { return RowOf(step.transport).holdsThreadBriefly; });
    return retry;
}

// A failure caught here ends this way of delivery only: the next in the
// order is still tried.
void BurstRunner::Launch(Step step) noexcept {
    const std::size_t id = step.id;
    const std::uint32_t attempt = step.attempt;
    std::optional<TransportOutcome> interruption;
    RunBehindBarrier(
        [&] {
            switch (step.transport) {
                case Transport::Ipmsg: LaunchIpmsg(step); break;
                case Transport::Wts: LaunchWts(step); break;
            }
        },
        [&](CaughtFailure failure) noexcept {
            interruption = InterruptedOutcome(failure == CaughtFailure::OutOfMemory);
        });
    if (interruption) OnEnded(id, attempt, std::move(*interruption), true);
}

std::optional<std::uint64_t> BurstRunner::RunBounds(std::uint64_t now, std::vector<Step>& next,
                                                    std::vector<std::pair<Ended, DeliveryResult>>& told) {
    std::vector<std::size_t> ids;
    ids.reserve(running_.size());
    for (const auto& entry : running_) ids.push_back(entry.first);
    std::optional<std::uint64_t> soonest;
    const auto consider = [&](std::uint64_t at) {
        if (at != 0 && (!soonest || at < *soonest)) soonest = at;
    };
    for (const std::size_t id : ids) {
        const std::shared_ptr<Running> job = running_.at(id);
        Ended ended;
        if (now >= job->jobDeadline) {
            job->plan.Abandon(PastJobBound(job->boundMs));
            EndJob(id, true, ended);
        } else if (const std::optional<Transport> transport = job->plan.Current();
                   transport && job->wayDeadline != 0 && now >= job->wayDeadline) {
            TransportOutcome timedOut = job->threadError != 0 ? NoFreeThread(*transport, job->threadError, SystemErrorReason(job->threadError))
                                                              : RowOf(*transport).pastCallBound(job->settings);
            if (std::optional<Step> step = Advance(id, std::move(timedOut), false, ended)) next.push_back(std::move(*step));
        }
        if (ended) {
            told.emplace_back(std::move(ended), burst_.Jobs()[id].result);
        } else if (const auto still = running_.find(id); still != running_.end()) {
            consider(still->second->wayDeadline);
            consider(still->second->jobDeadline);
        }
    }
    return soonest;
}

void BurstRunner::WaitUntilClosed() noexcept {
    while (true) {
        std::vector<Step> next;
        std::vector<std::pair<Ended, DeliveryResult>> told;
        DWORD waitMs = INFINITE;
        bool closed = false;
        const bool ran = RunBehindBarrier(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                const std::uint64_t now = GetTickCount64();
                std::optional<std::uint64_t> wake = RunBounds(now, next, told);
                closed = next.empty() && burst_.CloseIfQuiet(now);
                if (const auto quietAt = burst_.QuietAt()) wake = wake ? std::min(*wake, *quietAt) : *quietAt;
                if (!starved_.empty()) {
                    for (Step& step : TakeStarved()) next.push_back(std::move(step));
                    wake = wake ? std::min(*wake, now + ThreadRetryMs) : now + ThreadRetryMs;
                }
                if (wake) waitMs = static_cast<DWORD>(std::min<std::uint64_t>(*wake > now ? *wake - now : 0, 60000));
                return true;
            },
            [](CaughtFailure) noexcept { return false; });
        if (!ran) {
            CutShort();
            return;
        }
        for (auto& [ended, result] : told) RunBehindBarrier([&] { ended(result); }, [](CaughtFailure) noexcept {});
        for (Step& step : next) Launch(std::move(step));
        if (closed) return;
        WaitForSingleObject(changed_.get(), waitMs);
    }
}

void BurstRunner::CutShort() noexcept {
    std::vector<std::pair<Ended, DeliveryResult>> told;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        burst_.Close();
        while (!running_.empty()) {
            const std::size_t id = running_.begin()->first;
            Ended ended;
            RunBehindBarrier(
                [&] {
                    running_.begin()->second->plan.Abandon(InterruptedOutcome(false));
                    EndJob(id, true, ended);
                    if (ended) told.emplace_back(std::move(ended), burst_.Jobs()[id].result);
                },
                [&](CaughtFailure) noexcept {
                    // No room for its words: the book says it was cut short all the same.
                    running_.erase(running_.begin());
                    burst_.MarkInterrupted(id);
                });
        }
    }
    for (auto& [ended, result] : told) RunBehindBarrier([&] { ended(result); }, [](CaughtFailure) noexcept {});
}

BurstProgress BurstRunner::Progress() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ProgressOf(burst_.Jobs());
}

void BurstRunner::NoteText(std::u16string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    burst_.NoteText(text);
}

int BurstRunner::Report(std::size_t ownId, std::uint16_t ipmsgPort, std::u16string_view notice,
                        BurstWindow* window) noexcept {
    return RunBehindBarrier(
        [&] {
            std::vector<JobRecord> jobs;
            std::u16string text;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs = burst_.Jobs();
                text = burst_.Text();
            }
            TellBurst(jobs, text, ipmsgPort, notice, jobs[ownId].result.exitCode, window);
            return jobs[ownId].result.exitCode;
        },
        [](CaughtFailure failure) noexcept {
            ShowInterruption(failure);
            return ExitCodeFor(Failure::Other);
        });
}

void BurstRunner::ReportCrash(std::uint16_t ipmsgPort) noexcept {
    // The thread that went down may hold the lock: then the book cannot be
    // read, and the box says only that the tool stopped.
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    for (int i = 0; i < 50 && !lock.try_lock(); ++i) Sleep(10);
    if (!lock.owns_lock()) return ShowInterruption(CaughtFailure::Other);
    RunBehindBarrier(
        [&] {
            burst_.Close();
            while (!running_.empty()) {
                const std::size_t id = running_.begin()->first;
                running_.begin()->second->plan.Abandon(InterruptedOutcome(false));
                Ended dropped;  // its copy hears of it from the pipe breaking
                EndJob(id, true, dropped);
            }
            const std::vector<JobRecord> jobs = burst_.Jobs();
            const std::u16string text = burst_.Text();
            lock.unlock();
            TellBurst(jobs, text, ipmsgPort, {}, ExitCodeFor(Failure::Other), nullptr);
        },
        [](CaughtFailure failure) noexcept { ShowInterruption(failure); });
}

}  // namespace netsend
