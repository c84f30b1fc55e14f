// The courier's jobs as they run: for each, the way of delivery it is on,
// that way's attempt, its bound and the job's, and the ways that wait for a
// thread. The calls, the lock and the clock stay outside: the caller
// launches the steps it is given, feeds in how each ended and the time, and
// sleeps until NextWake().
//
// What has ended is ended once. A way's end names its attempt, and one of an
// attempt that is over (its bound passed, its job ended) is dropped. A job
// ends when a way delivers it, when its last way fails, or at its bound
// (then as cut short, whatever a call left hanging).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "netsend/core/command_line.h"
#include "netsend/core/delivery.h"
#include "netsend/core/message_number.h"
#include "netsend/core/settings.h"

namespace netsend {

// A way that could not have its thread tries again this often, within its
// bound: a thread comes free whenever a call comes back.
inline constexpr std::uint64_t ThreadRetryMs = 50;

// What a launch reads of its job; never changes once made, so a launch
// reads it without the caller's lock.
struct JobOrder {
    Command command;
    Settings settings;
    Signature signature;
    MessageNumber number;
};

struct ScheduledStep {
    std::size_t job = 0;
    std::uint32_t attempt = 0;
    Transport transport = Transport::Ipmsg;
    std::shared_ptr<const JobOrder> order;
    // Set once the attempt is over: a call that sees it may skip its work.
    std::shared_ptr<std::atomic<bool>> abandoned;
};

// What a job's end is told to besides the book (a single send's copy
// waiting on the pipe).
using TellCopy = std::function<void(const DeliveryResult&)>;

struct EndedJob {
    std::size_t job = 0;
    DeliveryResult result;
    bool cutShort = false;  // not delivered, and the courier could not finish it
    TellCopy tell;          // empty: no copy waits
};

class JobSchedule {
public:
    // A job taken at `nowMs`, which ends as cut short `boundMs` later: its
    // first step, if its order has a way.
    std::optional<ScheduledStep> Start(std::size_t job, std::shared_ptr<const JobOrder> order, std::uint64_t boundMs,
                                       TellCopy tell, std::uint64_t nowMs);
    // How an attempt ended (`interrupted`: a failure was caught on its way):
    // the job's next step, if it goes on.
    std::optional<ScheduledStep> OnWayEnded(std::size_t job, std::uint32_t attempt, TransportOutcome outcome,
                                            bool interrupted, std::uint64_t nowMs);
    // The attempt's call on its thread came back and the way goes on by
    // its own time (a name lookup's address, for the exchange): the job's
    // order, or nothing when the attempt is over.
    std::shared_ptr<const JobOrder> OnCallReturned(std::size_t job, std::uint32_t attempt);
    // No thread could be had for the attempt's call (`errorWords` are the
    // platform's for `error`): it is tried again within its bound, and ends
    // at the bound as having had none.
    void OnNoThread(std::size_t job, std::uint32_t attempt, std::uint32_t error, std::u16string_view errorWords,
                    std::uint64_t nowMs);
    // Ends what is past its bound at `nowMs`: the steps to launch, the next
    // ways first, then the ways whose thread is to be tried again, lookups
    // before calls that may hold their thread for good.
    std::vector<ScheduledStep> OnTime(std::uint64_t nowMs);
    // When OnTime has work next; nothing while no job runs.
    std::optional<std::uint64_t> NextWake() const;

    // A job still running, if any; and that job ended now as cut short.
    std::optional<std::size_t> AnyRunning() const;
    void CutShort(std::size_t job);
    // The job is gone without an end told (no room to tell it).
    void Forget(std::size_t job) noexcept { jobs_.erase(job); }

    // The jobs that ended since the last call, in the order they did.
    std::vector<EndedJob> TakeEnded();

private:
    struct Running {
        std::shared_ptr<const JobOrder> order;
        DeliveryPlan plan;
        std::uint64_t boundMs = 0;
        std::uint64_t jobDeadline = 0;
        std::uint32_t attempt = 0;  // the current way's
        bool inCall = false;        // the current way's call has not come back
        std::uint64_t wayDeadline = 0;  // 0: the way keeps its own time
        std::optional<TransportOutcome> noThread{};  // the current way waits for a thread
        std::shared_ptr<std::atomic<bool>> abandoned{};
        bool interrupted = false;
        TellCopy tell;
    };
    struct ThreadWait {
        std::size_t job;
        std::uint32_t attempt;
        std::uint64_t retryAt;
    };

    Running* Current(std::size_t job, std::uint32_t attempt);
    std::optional<ScheduledStep> NextStep(std::size_t job, Running& running, std::uint64_t nowMs);
    std::optional<ScheduledStep> Advance(std::size_t job, TransportOutcome outcome, std::uint64_t nowMs);
    void End(std::size_t job, bool cutShort);
    void RetryDue(std::uint64_t nowMs, std::vector<ScheduledStep>& steps);

    std::map<std::size_t, Running> jobs_;
    std::vector<ThreadWait> threadWaits_;
    std::vector<EndedJob> ended_;
};

}  // namespace netsend
