#include "netsend/burst_runner_win.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "netsend/burst_report_win.h"
#include "netsend/core/handover_bounds.h"
#include "netsend/core/outcome.h"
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

}  // namespace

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

void BurstRunner::Start(std::size_t id, const Command& command, const Settings& settings, MessageNumber number,
                        std::uint32_t queuedMs, Ended ended) noexcept {
    std::optional<ScheduledStep> step;
    Told told;
    const bool made = RunBehindBarrier(
        [&] {
            auto order = std::make_shared<const JobOrder>(
                JobOrder{command, settings, SignatureOf(identity_, settings), number});
            const std::uint64_t boundMs = OutcomeBoundMs(settings, queuedMs);
            std::lock_guard<std::mutex> lock(mutex_);
            burst_.NoteText(command.text);
            const std::uint64_t now = GetTickCount64();
            step = schedule_.Start(id, std::move(order), boundMs, std::move(ended), now);
            Book(now, told);
            SetEvent(changed_.get());
            return true;
        },
        [](CaughtFailure) noexcept { return false; });
    if (!made) {
        // No room to start it: the job ends as cut short, so the report says so.
        std::lock_guard<std::mutex> lock(mutex_);
        schedule_.Forget(id);
        DeliveryResult cut;
        cut.exitCode = ExitCodeFor(Failure::Other);
        burst_.Finish(id, std::move(cut), GetTickCount64());
        burst_.MarkInterrupted(id);
        SetEvent(changed_.get());
        return;
    }
    TellAll(told);
    if (step) Launch(std::move(*step));
}

void BurstRunner::Book(std::uint64_t now, Told& told) {
    for (EndedJob& ended : schedule_.TakeEnded()) {
        burst_.Finish(ended.job, std::move(ended.result), now);
        if (ended.cutShort) burst_.MarkInterrupted(ended.job);
        if (ended.tell) told.emplace_back(std::move(ended.tell), burst_.Jobs()[ended.job].result);
    }
}

void BurstRunner::TellAll(Told& told) noexcept {
    for (auto& [tell, result] : told) RunBehindBarrier([&] { tell(result); }, [](CaughtFailure) noexcept {});
}

void BurstRunner::OnEnded(std::size_t id, std::uint32_t attempt, TransportOutcome outcome, bool interrupted) noexcept {
    std::optional<ScheduledStep> step;
    Told told;
    RunBehindBarrier(
        [&] {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::uint64_t now = GetTickCount64();
            step = schedule_.OnWayEnded(id, attempt, std::move(outcome), interrupted, now);
            Book(now, told);
            SetEvent(changed_.get());
        },
        [](CaughtFailure) noexcept {
            // The job's bound ends it.
        });
    TellAll(told);
    if (step) Launch(std::move(*step));
}

void BurstRunner::OnLookedUp(std::size_t id, std::uint32_t attempt, std::uint32_t address) noexcept {
    std::shared_ptr<const JobOrder> order;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        order = schedule_.OnCallReturned(id, attempt);
    }
    if (!order) return;
    auto ended = [this, id, attempt](TransportOutcome outcome, bool interrupted) {
        OnEnded(id, attempt, std::move(outcome), interrupted);
    };
    // A single send's exit code says only that it was delivered.
    if (order->command.group && order->settings.readReceipts) {
        post_.SendSealed(order->settings, order->signature, address, order->command.text, order->number, desk_, id,
                         std::move(ended));
    } else {
        post_.Send(order->settings, order->signature, address, order->command.text, order->number, std::move(ended));
    }
}

void BurstRunner::LaunchIpmsg(const ScheduledStep& step) {
    const std::size_t id = step.job;
    const std::uint32_t attempt = step.attempt;
    const bool started = LookUpRecipient(step.order->command.recipient, [this, id, attempt](const NameLookup& lookup) {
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
void BurstRunner::LaunchWts(const ScheduledStep& step) {
    const std::size_t id = step.job;
    const std::uint32_t attempt = step.attempt;
    const bool started = StartWtsDelivery(step.order->settings, step.order->signature, step.order->command.recipient,
                                          step.order->command.text, step.abandoned,
                                          [this, id, attempt](TransportOutcome outcome, bool interrupted) {
                                              OnEnded(id, attempt, std::move(outcome), interrupted);
                                          });
    if (!started) WaitForThread(step, GetLastError());
}

// Every thread the process can have may be held by calls that hang: the
// way waits for one within its own bound (see JobSchedule::OnNoThread).
void BurstRunner::WaitForThread(const ScheduledStep& step, DWORD error) {
    const DWORD code = error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY;
    const std::u16string words = SystemErrorReason(code);
    std::lock_guard<std::mutex> lock(mutex_);
    schedule_.OnNoThread(step.job, step.attempt, code, words, GetTickCount64());
    SetEvent(changed_.get());
}

// A failure caught here ends this way of delivery only: the next in the
// order is still tried.
void BurstRunner::Launch(ScheduledStep step) noexcept {
    const std::size_t id = step.job;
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

void BurstRunner::WaitUntilClosed() noexcept {
    while (true) {
        std::vector<ScheduledStep> next;
        Told told;
        DWORD waitMs = INFINITE;
        bool closed = false;
        const bool ran = RunBehindBarrier(
            [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                const std::uint64_t now = GetTickCount64();
                next = schedule_.OnTime(now);
                Book(now, told);
                closed = next.empty() && burst_.CloseIfQuiet(now);
                std::optional<std::uint64_t> wake = schedule_.NextWake();
                if (const auto quietAt = burst_.QuietAt()) wake = wake ? std::min(*wake, *quietAt) : *quietAt;
                if (wake) waitMs = static_cast<DWORD>(std::min<std::uint64_t>(*wake > now ? *wake - now : 0, 60000));
                return true;
            },
            [](CaughtFailure) noexcept { return false; });
        if (!ran) {
            CutShort();
            return;
        }
        TellAll(told);
        for (ScheduledStep& step : next) Launch(std::move(step));
        if (closed) return;
        WaitForSingleObject(changed_.get(), waitMs);
    }
}

void BurstRunner::CutShort() noexcept {
    Told told;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        burst_.Close();
        while (const std::optional<std::size_t> id = schedule_.AnyRunning()) {
            RunBehindBarrier(
                [&] {
                    schedule_.CutShort(*id);
                    Book(GetTickCount64(), told);
                },
                [&](CaughtFailure) noexcept {
                    // No room for its words: the book says it was cut short all the same.
                    schedule_.Forget(*id);
                    burst_.MarkInterrupted(*id);
                });
        }
    }
    TellAll(told);
}

bool BurstRunner::StaysForReceipts() {
    if (!desk_.Counts()) return false;
    post_.YieldPortWhenAsked();
    return true;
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
            TellBurst(jobs, text, ipmsgPort, notice, jobs[ownId].result.exitCode, window,
                      desk_.Counts() ? &desk_ : nullptr);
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
            while (const std::optional<std::size_t> id = schedule_.AnyRunning()) schedule_.CutShort(*id);
            Told dropped;  // its copy hears of it from the pipe breaking
            Book(GetTickCount64(), dropped);
            const std::vector<JobRecord> jobs = burst_.Jobs();
            const std::u16string text = burst_.Text();
            lock.unlock();
            TellBurst(jobs, text, ipmsgPort, {}, ExitCodeFor(Failure::Other), nullptr, nullptr);
        },
        [](CaughtFailure failure) noexcept { ShowInterruption(failure); });
}

}  // namespace netsend
