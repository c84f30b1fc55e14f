// The courier's jobs on the test's clock: each timeline feeds the schedule
// what the platform would (a job taken, a way's end, a lookup's end, no
// thread, the time) and reads back what the courier would do: the steps it
// launches, the attempts that are over, the jobs that end, when it wakes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "netsend/core/courier_reasons.h"
#include "netsend/core/ipmsg_reasons.h"
#include "netsend/core/job_schedule.h"
#include "netsend/core/wts.h"

using namespace netsend;

namespace {

// Replays scripted timelines against JobSchedule and compares a written trace of its decisions.
// Each Event goes through Courier::Apply, which makes the matching schedule call and then notes
// abandoned attempts, launches and ended jobs, in that order. Events carry their own time and must
// be listed in rising order, since nothing else moves the clock. Jobs are known by their index in
// the timeline, attempts by a number that starts at 1 within each job.
struct JobSetup {
    std::vector<Transport> order;
    // Longer than the bounds of single ways seen below, so a job's own bound matters only where a
    // timeline shortens it or a name lookup has already returned.
    std::uint64_t boundMs = 60000;
};

enum class Kind { Start, WayEnds, CallReturns, NoThread, Time, CutShort };

struct Event {
    Kind kind;
    std::uint64_t at;
    std::size_t job = 0;
    // Stays 0 for events that concern no particular attempt.
    std::uint32_t attempt = 0;
    Failure failure = Failure::None;  // how the way ended
    bool interrupted = false;
};

Event Take(std::uint64_t at, std::size_t job) { return {Kind::Start, at, job}; }
Event Ends(std::uint64_t at, std::size_t job, std::uint32_t attempt, Failure failure, bool interrupted = false) {
    return {Kind::WayEnds, at, job, attempt, failure, interrupted};
}
Event Returns(std::uint64_t at, std::size_t job, std::uint32_t attempt) {
    return {Kind::CallReturns, at, job, attempt};
}
Event NoThread(std::uint64_t at, std::size_t job, std::uint32_t attempt) { return {Kind::NoThread, at, job, attempt}; }
Event At(std::uint64_t at) { return {Kind::Time, at}; }
Event CutAll(std::uint64_t at) { return {Kind::CutShort, at}; }

std::string Name(Transport transport) {
    switch (transport) {
        case Transport::Wts: return "wts";
        case Transport::Ipmsg: return "ipmsg";
    }
    return "?";
}

// The same text serves as the trace label and as the key of over_: job 0's second attempt is 0#2.
std::string Attempt(std::size_t job, std::uint32_t attempt) {
    return std::to_string(job) + "#" + std::to_string(attempt);
}

// The courier's side of the schedule, writing down what it is told to do.
class Courier {
public:
    explicit Courier(const std::vector<JobSetup>& jobs) : jobs_(jobs) {}

    void Apply(const Event& event) {
        switch (event.kind) {
            case Kind::Start: {
                auto order = std::make_shared<JobOrder>();
                // Only the transports are set. The other settings keep their defaults, which is
                // why the expected timeout reason is built from Defaults.
                order->settings.transports = jobs_[event.job].order;
                const std::size_t job = event.job;
                Launch(schedule_.Start(job, std::move(order), jobs_[job].boundMs,
                                       [this, job](const DeliveryResult& result) { told_[job] = result; }, event.at));
                break;
            }
            case Kind::WayEnds: {
                TransportOutcome outcome;
                outcome.failure = event.failure;
                // Must stay the same text as Own, which the timelines expect back.
                if (event.failure != Failure::None) outcome.reason = u"своя причина.";
                Launch(schedule_.OnWayEnded(event.job, event.attempt, std::move(outcome), event.interrupted, event.at));
                break;
            }
            case Kind::CallReturns:
                // True means the lookup came back in time and the exchange may begin. For an
                // attempt already over it is false, and the trace gets no line.
                if (schedule_.OnCallReturned(event.job, event.attempt)) {
                    trace_.push_back("exchange " + Attempt(event.job, event.attempt));
                }
                break;
            case Kind::NoThread:
                // Nothing is launched here; the step comes again from a later OnTime. The code 8
                // and its text reappear in the expected reason if the way runs out of time.
                schedule_.OnNoThread(event.job, event.attempt, 8, u"Недостаточно памяти", event.at);
                break;
            case Kind::Time:
                for (const ScheduledStep& step : schedule_.OnTime(event.at)) Launch(step);
                break;
            // The loop asks for any running job until there is none, so CutShort has to take its
            // job out of the running ones or this would not end.
            case Kind::CutShort:
                while (const std::optional<std::size_t> job = schedule_.AnyRunning()) schedule_.CutShort(*job);
                break;
        }
        // Launches were held back in launches_ so that the end of an old attempt is written before
        // the launch that follows from it: over 0#1, then launch 0#2.
        NoteOver();
        for (const std::string& launch : launches_) trace_.push_back(launch);
        launches_.clear();
        for (EndedJob& ended : schedule_.TakeEnded()) {
            std::string line = "end " + std::to_string(ended.job) + ": " + std::to_string(ended.result.exitCode);
            if (ended.cutShort) line += " cut";
            // Telling happens here, after the schedule has handed the job over, so told_ is filled
            // by this call and not by the schedule itself.
            if (ended.tell) {
                ended.tell(ended.result);
                line += " told";
            }
            trace_.push_back(line);
        }
        // Wake times are written only after time events, which keeps the other traces short; a
        // timeline that needs to check one adds an At.
        if (event.kind == Kind::Time) {
            const std::optional<std::uint64_t> wake = schedule_.NextWake();
            trace_.push_back(wake ? "wake " + std::to_string(*wake) : "wake none");
        }
    }

    const std::vector<std::string>& Trace() const { return trace_; }
    const std::map<std::size_t, DeliveryResult>& Told() const { return told_; }

private:
    void Launch(const std::optional<ScheduledStep>& step) {
        if (!step) return;
        launches_.push_back("launch " + Attempt(step->job, step->attempt) + " " + Name(step->transport));
        // The kept copy shares its abandoned flag with the schedule, so a later turn of the flag
        // shows up here.
        given_.push_back(*step);
    }

    // Every attempt whose flag turned since the last event, in the order given.
    void NoteOver() {
        for (ScheduledStep& step : given_) {
            if (step.abandoned && step.abandoned->load()) {
                const std::string name = Attempt(step.job, step.attempt);
                // Dropping the flag keeps this entry from being noted again. An attempt relaunched
                // for want of a thread has several entries, so over_ also lets its name through
                // once: 1#1 is launched three times in one timeline but is over once.
                step.abandoned.reset();
                if (over_.emplace(name, true).second) trace_.push_back("over " + name);
            }
        }
    }

    std::vector<JobSetup> jobs_;
    JobSchedule schedule_;
    std::vector<std::string> launches_;
    std::vector<ScheduledStep> given_;
    // Used as a set: only the keys matter.
    std::map<std::string, bool> over_;
    std::vector<std::string> trace_;
    std::map<std::size_t, DeliveryResult> told_;
};

struct Timeline {
    const char* name;
    // The position in this list is the job number used by the events, the trace and the reasons.
    std::vector<JobSetup> jobs;
    std::vector<Event> events;
    std::vector<std::string> trace;
    // What each job's copy was told, every failed way's reason in the order tried.
    std::map<std::size_t, std::vector<std::u16string>> reasons;
};

const Settings Defaults;
const std::u16string Own = u"своя причина.";

TEST(JobSchedule, Timelines) {
    const std::u16string interrupted = InterruptedOutcome(false).reason;
    // In the first timeline wts starts at 0 and is over at 10000; ipmsg then has until 15000 for
    // its lookup. The call returns at 10002, which lifts that limit and leaves the job's bound,
    // 60000, as the next wake. In the thread timeline both launches fail at 0 and are retried at
    // 50, the lookup first; it fails again and is retried at 100, not at 99. Its limit still
    // counts from 0, so it is over at 5000, and wts gets until 15000.
    const Timeline timelines[] = {
        {"a way's callback after its bound is dropped",
         {{{Transport::Wts, Transport::Ipmsg}}},
         {Take(0, 0), At(9999), At(10000), Ends(10001, 0, 1, Failure::None), NoThread(10001, 0, 1),
          Returns(10002, 0, 2), At(10003), Ends(12000, 0, 2, Failure::NoAnswer)},
         {"launch 0#1 wts", "wake 10000",
          "over 0#1", "launch 0#2 ipmsg", "wake 15000",
          "exchange 0#2", "wake 60000",
          "over 0#2", "end 0: 4 told"},
         {{0, {WtsTimedOut(Defaults).reason, Own}}}},
        {"a name lookup past its bound ends its way, and its late address is dropped",
         {{{Transport::Ipmsg, Transport::Wts}}},
         {Take(0, 0), At(5000), Returns(5001, 0, 1), Ends(5002, 0, 1, Failure::None),
          Ends(6000, 0, 2, Failure::NoAnswer)},
         {"launch 0#1 ipmsg", "over 0#1", "launch 0#2 wts", "wake 15000", "over 0#2", "end 0: 4 told"},
         {{0, {NameLookupTimedOut().reason, Own}}}},
        {"a job's bound ends a hanging call as cut short",
         {{{Transport::Wts}, 3000}, {{Transport::Ipmsg}, 8000}},
         {Take(0, 0), Take(0, 1), Returns(100, 1, 1), At(3000), Ends(3500, 0, 1, Failure::None), At(8000),
          Ends(8001, 1, 1, Failure::None)},
         {"launch 0#1 wts", "launch 1#1 ipmsg", "exchange 1#1",
          "over 0#1", "end 0: 7 cut told", "wake 8000",
          "over 1#1", "end 1: 7 cut told", "wake none"},
         {{0, {PastJobBound(3000).reason}}, {1, {PastJobBound(8000).reason}}}},
        {"a way that waits for a thread waits within its bound, lookups first",
         {{{Transport::Wts}}, {{Transport::Ipmsg, Transport::Wts}}},
         {Take(0, 0), Take(0, 1), NoThread(0, 0, 1), NoThread(0, 1, 1), At(10), At(50), NoThread(50, 1, 1),
          Ends(60, 0, 1, Failure::None), At(99), At(100), NoThread(100, 1, 1), At(5000),
          Ends(5100, 1, 2, Failure::NoSession)},
         {"launch 0#1 wts", "launch 1#1 ipmsg", "wake 50",
          "launch 1#1 ipmsg", "launch 0#1 wts", "wake 5000",
          "over 0#1", "end 0: 0 told", "wake 100",
          "launch 1#1 ipmsg", "wake 5000",
          "over 1#1", "launch 1#2 wts", "wake 15000",
          "over 1#2", "end 1: 6 told"},
         {{0, {}},
          {1, {u"не удалось запустить поиск имени: нет свободного потока (код 8 — Недостаточно памяти).", Own}}}},
        {"cut short ends each job once",
         {{{Transport::Wts}}, {{Transport::Ipmsg, Transport::Wts}}, {{Transport::Wts}, 1000}},
         {Take(0, 0), Take(0, 1), Take(0, 2), At(1000), CutAll(1500), Ends(1600, 0, 1, Failure::None),
          Ends(1600, 1, 1, Failure::NoAnswer), CutAll(1700), At(60000)},
         {"launch 0#1 wts", "launch 1#1 ipmsg", "launch 2#1 wts",
          "over 2#1", "end 2: 7 cut told", "wake 5000",
          "over 0#1", "over 1#1", "end 0: 7 cut told", "end 1: 7 cut told",
          "wake none"},
         {{0, {interrupted}}, {1, {interrupted}}, {2, {PastJobBound(1000).reason}}}},
        {"a failure caught on a way cuts its job short only when no later way delivers",
         {{{Transport::Wts, Transport::Ipmsg}}, {{Transport::Wts, Transport::Ipmsg}}},
         {Take(0, 0), Take(0, 1), Ends(10, 0, 1, Failure::Other, true), Ends(10, 1, 1, Failure::Other, true),
          Ends(20, 0, 2, Failure::NoAnswer), Ends(20, 1, 2, Failure::None)},
         {"launch 0#1 wts", "launch 1#1 wts",
          "over 0#1", "launch 0#2 ipmsg", "over 1#1", "launch 1#2 ipmsg",
          "over 0#2", "end 0: 4 cut told", "over 1#2", "end 1: 0 told"},
         {{0, {Own, Own}}, {1, {}}}},
        {"a job with no way still tells its copy", {{{}}}, {Take(0, 0), At(1)}, {"end 0: 0 told", "wake none"}, {{0, {}}}},
    };
    for (const Timeline& timeline : timelines) {
        // A new Courier for each timeline, so no job, flag or trace carries over.
        Courier courier(timeline.jobs);
        for (const Event& event : timeline.events) courier.Apply(event);
        EXPECT_EQ(courier.Trace(), timeline.trace) << timeline.name;
        // Has to stop the test on a mismatch, because at() below throws for a job that was never
        // told.
        ASSERT_EQ(courier.Told().size(), timeline.reasons.size()) << timeline.name;
        for (const auto& [job, reasons] : timeline.reasons) {
            std::vector<std::u16string> told;
            // Qualified because the helper function Attempt above hides the type of the same name.
            for (const netsend::Attempt& attempt : courier.Told().at(job).attempts) {
                // A job delivered in the end is expected to list no reasons, even if an earlier
                // way failed, as job 1 does in the caught-failure timeline.
                told.push_back(attempt.outcome.reason);
            }
            EXPECT_TRUE(told == reasons) << timeline.name << ", job " << job;
        }
    }
}

}  // namespace
