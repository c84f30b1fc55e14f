/*
 * Takes each job through the transports of its plan, one way at a time, within a bound for the
 * call and one for the whole job. It starts no threads: Start, OnWayEnded and OnTime return steps
 * for the caller to run, and the caller reports back with the step's job and attempt numbers.
 * Current uses that pair to drop reports from ways already given up. Every job leaves through End,
 * which puts its result in ended_ for TakeEnded.
 */
#include "netsend/core/job_schedule.h"

#include <algorithm>
#include <utility>

#include "netsend/core/courier_reasons.h"

namespace netsend {

namespace {

ScheduledStep StepOf(std::size_t job, std::uint32_t attempt, Transport transport,
                     const std::shared_ptr<const JobOrder>& order,
                     const std::shared_ptr<std::atomic<bool>>& abandoned) {
    ScheduledStep step;
    step.job = job;
    step.attempt = attempt;
    step.transport = transport;
    // The order and the flag are shared, so a step still running on its thread keeps both alive
    // after the job has left the table.
    step.order = order;
    step.abandoned = abandoned;
    return step;
}

}  // namespace

std::optional<ScheduledStep> JobSchedule::Start(std::size_t job, std::shared_ptr<const JobOrder> order,
                                                std::uint64_t boundMs, TellCopy tell, std::uint64_t nowMs) {
    // `order` is copied, not moved, because the plan in the next initializer still reads its
    // settings.
    Running running{.order = order,
                    .plan = DeliveryPlan(order->settings.transports),
                    .boundMs = boundMs,
                    .jobDeadline = nowMs + boundMs,
                    .tell = std::move(tell)};
    Running& placed = jobs_.insert_or_assign(job, std::move(running)).first->second;
    std::optional<ScheduledStep> step = NextStep(job, placed, nowMs);
    // A plan with no way to try ends the job at once; its result waits in ended_ and no step is
    // returned.
    if (!step) End(job, false);
    return step;
}

std::optional<ScheduledStep> JobSchedule::OnWayEnded(std::size_t job, std::uint32_t attempt, TransportOutcome outcome,
                                                     bool interrupted, std::uint64_t nowMs) {
    Running* running = Current(job, attempt);
    // A late report: the way was passed over at its bound, or the job has ended. Its outcome must
    // not be recorded against the way now running.
    if (!running) return std::nullopt;
    // Stays set for the rest of the job, so End still sees it if later ways fail too.
    if (interrupted) running->interrupted = true;
    return Advance(job, std::move(outcome), nowMs);
}

std::shared_ptr<const JobOrder> JobSchedule::OnCallReturned(std::size_t job, std::uint32_t attempt) {
    Running* running = Current(job, attempt);
    // The order is given out once per attempt; a second report, or one for a way already given up,
    // gets null.
    if (!running || !running->inCall) return nullptr;
    running->inCall = false;
    // Zero means no bound. The way is still current and ends through OnWayEnded, with only the
    // job's own deadline left to limit it.
    running->wayDeadline = 0;
    return running->order;
}

void JobSchedule::OnNoThread(std::size_t job, std::uint32_t attempt, std::uint32_t error,
                             std::u16string_view errorWords, std::uint64_t nowMs) {
    Running* running = Current(job, attempt);
    if (!running) return;
    // Kept as the way's outcome in case its bound passes before a thread is found. The bound is
    // not extended, so the retries use up the call's time.
    running->noThread = NoFreeThread(*running->plan.Current(), error, errorWords);
    threadWaits_.push_back({job, attempt, nowMs + ThreadRetryMs});
}

std::vector<ScheduledStep> JobSchedule::OnTime(std::uint64_t nowMs) {
    std::vector<ScheduledStep> steps;
    for (auto next = jobs_.begin(); next != jobs_.end();) {
        const std::size_t job = next->first;
        Running& running = next->second;
        ++next;  // the job may end here, and leave the table
        const std::optional<Transport> transport = running.plan.Current();
        // The job's bound is tested first: when both have passed, the job ends instead of starting
        // another way that has no time left.
        if (nowMs >= running.jobDeadline) {
            running.plan.Abandon(PastJobBound(running.boundMs));
            End(job, true);
        } else if (transport && running.wayDeadline != 0 && nowMs >= running.wayDeadline) {
            // If the way was still waiting for a thread, that is the reason reported; the
            // transport's own timeout text would blame a call that never ran.
            TransportOutcome timedOut = running.noThread ? std::move(*running.noThread)
                                                         : RowOf(*transport).pastCallBound(running.order->settings);
            if (std::optional<ScheduledStep> step = Advance(job, std::move(timedOut), nowMs)) {
                steps.push_back(std::move(*step));
            }
        }
    }
    // Runs after the timeouts, so a way just given up is not retried: if attempt 1 timed out above
    // and attempt 2 began, the wait stored for attempt 1 no longer matches and is dropped.
    RetryDue(nowMs, steps);
    return steps;
}

std::optional<std::uint64_t> JobSchedule::NextWake() const {
    std::optional<std::uint64_t> soonest;
    const auto consider = [&](std::uint64_t at) {
        // Skips the 0 of a call that has returned; taken as a time, it would wake the caller at
        // once, over and over.
        if (at != 0 && (!soonest || at < *soonest)) soonest = at;
    };
    for (const auto& [job, running] : jobs_) {
        consider(running.jobDeadline);
        consider(running.wayDeadline);
    }
    for (const ThreadWait& wait : threadWaits_) consider(wait.retryAt);
    return soonest;
}

std::optional<std::size_t> JobSchedule::AnyRunning() const {
    if (jobs_.empty()) return std::nullopt;
    // CutShort removes the job it is given, so calling the two in turn until this is empty ends
    // them all.
    return jobs_.begin()->first;
}

void JobSchedule::CutShort(std::size_t job) {
    const auto found = jobs_.find(job);
    if (found == jobs_.end()) return;
    found->second.plan.Abandon(InterruptedOutcome(false));
    End(job, true);
}

std::vector<EndedJob> JobSchedule::TakeEnded() {
    std::vector<EndedJob> ended;
    ended.swap(ended_);
    return ended;
}

JobSchedule::Running* JobSchedule::Current(std::size_t job, std::uint32_t attempt) {
    const auto found = jobs_.find(job);
    if (found == jobs_.end() || found->second.attempt != attempt) return nullptr;
    return &found->second;
}

// The job's next way, its attempt counted and its call's bound set.
std::optional<ScheduledStep> JobSchedule::NextStep(std::size_t job, Running& running, std::uint64_t nowMs) {
    const std::optional<Transport> transport = running.plan.Current();
    if (!transport) return std::nullopt;
    // A new number makes reports from the previous way stale, which is what Current relies on.
    ++running.attempt;
    // A fresh flag for each way: the old one stays true for a thread that may still be running,
    // and resetting it would revive that way.
    running.abandoned = std::make_shared<std::atomic<bool>>(false);
    running.inCall = true;
    running.wayDeadline = nowMs + RowOf(*transport).callBoundMs(running.order->settings);
    running.noThread.reset();
    return StepOf(job, running.attempt, *transport, running.order, running.abandoned);
}

std::optional<ScheduledStep> JobSchedule::Advance(std::size_t job, TransportOutcome outcome, std::uint64_t nowMs) {
    Running& running = jobs_.at(job);
    // Set before anything else starts, so that the old way can see it is no longer wanted.
    running.abandoned->store(true);
    // Record returns true when the plan needs no further way. Otherwise the next one starts, and
    // the job ends if none is left.
    if (!running.plan.Record(std::move(outcome))) {
        if (std::optional<ScheduledStep> step = NextStep(job, running, nowMs)) return step;
    }
    End(job, false);
    return std::nullopt;
}

void JobSchedule::End(std::size_t job, bool cutShort) {
    const auto found = jobs_.find(job);
    if (found == jobs_.end()) return;
    Running& running = found->second;
    // Needed for the ends that bypass Advance, at the job's bound or in CutShort. The pointer is
    // null when the job never had a step.
    if (running.abandoned) running.abandoned->store(true);
    EndedJob ended;
    ended.job = job;
    ended.result = running.plan.Result();
    // A delivered job is never marked as cut short, even if one of its ways was interrupted.
    ended.cutShort = (cutShort || running.interrupted) && ended.result.exitCode != ExitDelivered;
    ended.tell = std::move(running.tell);
    ended_.push_back(std::move(ended));
    jobs_.erase(found);
}

// The ways whose thread is due to be tried again and are still wanted,
// lookups first: each holds its thread a moment, a call may hold it for good.
void JobSchedule::RetryDue(std::uint64_t nowMs, std::vector<ScheduledStep>& steps) {
    std::vector<ScheduledStep> retry;
    std::vector<ThreadWait> waiting;
    for (const ThreadWait& wait : threadWaits_) {
        Running* running = Current(wait.job, wait.attempt);
        // Drops waits whose job ended or moved to another way; waits not yet due are kept for a
        // later call.
        if (!running || !running->noThread) continue;
        if (wait.retryAt > nowMs) {
            waiting.push_back(wait);
            continue;
        }
        // From here a timeout is the call's again, unless OnNoThread reports another failure. The
        // step keeps its attempt number, flag and deadline, because this is the same way tried
        // again.
        running->noThread.reset();
        retry.push_back(
            StepOf(wait.job, wait.attempt, *running->plan.Current(), running->order, running->abandoned));
    }
    threadWaits_.swap(waiting);
    // The stable form keeps the order of waiting within both groups.
    std::stable_partition(retry.begin(), retry.end(),
                          [](const ScheduledStep& step) { return RowOf(step.transport).holdsThreadBriefly; });
    for (ScheduledStep& step : retry) steps.push_back(std::move(step));
}

}  // namespace netsend
