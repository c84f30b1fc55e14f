// The deliveries of one burst, all at once: the courier's own job and every
// job its pipe server takes, booked in the burst (see burst.h) until the
// burst is quiet, then told in its one report.
//
// No job holds a thread. A job is the next way of delivery in its order,
// started and left to end by itself: IP Messenger in the post's one thread,
// a name lookup or a Terminal Services call on a thread of its own while it
// is in flight. However a way ends — by its callback, from whichever thread,
// or at its bound, found passed by the courier's own thread in
// WaitUntilClosed() — the job goes on under the runner's lock, and what was
// ended is ended once: a late callback finds its attempt over and is
// dropped. Every job has a bound from the moment it was taken; past it the
// job ends as cut short, so the report comes whatever a platform call left
// hanging.
//
// Threads: the courier's (WaitUntilClosed, the bounds, the report), the pipe
// server's, the post's, one per lookup or call in flight. mutex_ guards
// burst_ and running_; nothing is called into a transport while it is held.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "netsend/core/burst.h"
#include "netsend/core/command_line.h"
#include "netsend/core/delivery.h"
#include "netsend/core/settings.h"
#include "netsend/ipmsg_post_win.h"
#include "win/owners_win.h"

namespace netsend {

class BurstRunner {
public:
    // `joinable`: other copies can hand their jobs over; without, the burst
    // ends with the courier's own job.
    BurstRunner(const Settings& settings, const Identity& identity, bool joinable);
    BurstRunner(const BurstRunner&) = delete;
    BurstRunner& operator=(const BurstRunner&) = delete;

    struct Admission {
        std::optional<std::size_t> id;  // empty: the burst has closed
        std::uint32_t queuedMs = 0;     // the turns before it (none for a settled job)
    };
    Admission Admit(JobRecord record);
    // Taken, but its copy never heard so: not delivered here.
    void Withdraw(std::size_t id);
    // A job whose result is known without a delivery.
    void Finish(std::size_t id, DeliveryResult result);

    // What a job's end is told to besides the book (a single send's copy
    // waiting on the pipe); called once, with no lock held, from any thread.
    using Ended = std::function<void(const DeliveryResult&)>;
    // Starts delivering an admitted job and returns at once. `packet` and
    // `sentBefore` as in Job.
    void Start(std::size_t id, const Command& command, const Settings& settings, std::uint32_t packet,
               bool sentBefore, std::uint32_t queuedMs, Ended ended = {}) noexcept;

    // Returns once the burst has closed: no job runs and none will be taken.
    // Runs the bounds meanwhile.
    void WaitUntilClosed() noexcept;
    // Every job still running ends as cut short, and the burst closes: for
    // a courier that cannot go on.
    void CutShort() noexcept;
    // For a process that is going down (an exception nothing caught): every
    // job still running is named as cut short in the report, shown now.
    void ReportCrash(std::uint16_t ipmsgPort) noexcept;
    // Gives the IP Messenger port up, for the next burst; once closed.
    void StopPost() { post_.Stop(); }
    // Shows the burst's one report, if any (`notice`, if any, closes it).
    // Returns the exit code of job `ownId`.
    int Report(std::size_t ownId, std::uint16_t ipmsgPort, std::u16string_view notice) noexcept;

private:
    void ShowReport(const std::vector<JobRecord>& jobs, std::uint16_t ipmsgPort, std::u16string_view notice);

    struct Running;
    struct Step;

    // Under the lock: the job's next step, or its end when it has none.
    std::optional<Step> Advance(std::size_t id, TransportOutcome outcome, bool interrupted, Ended& ended);
    void OnEnded(std::size_t id, std::uint32_t attempt, TransportOutcome outcome, bool interrupted) noexcept;
    void OnLookedUp(std::size_t id, std::uint32_t attempt, std::uint32_t address) noexcept;
    void Launch(Step step) noexcept;
    void LaunchIpmsg(const Step& step);
    void LaunchWts(const Step& step);
    void EndJob(std::size_t id, bool interrupted, Ended& ended);
    // Under the lock: ends what is past its bound; the soonest bound left.
    std::optional<std::uint64_t> RunBounds(std::uint64_t now, std::vector<Step>& next, std::vector<std::pair<Ended, DeliveryResult>>& told);

    Identity identity_;
    IpmsgPost post_;
    std::mutex mutex_;  // guards burst_ and running_
    Burst burst_;
    std::map<std::size_t, std::shared_ptr<Running>> running_;
    UniqueHandle changed_;  // auto-reset: a job came or ended
};

}  // namespace netsend
