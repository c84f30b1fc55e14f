// The deliveries of one burst, all at once: the courier's own job and every
// job its pipe server takes, each on a thread of its own, booked in the
// burst (see burst.h) until the burst is quiet, then told in its one report.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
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

    struct Admission {
        std::optional<std::size_t> id;  // empty: the burst has closed
        std::uint32_t queuedMs = 0;     // the turns before it (none for a settled job)
    };
    Admission Admit(JobRecord record);
    // Taken, but its copy never heard so: not delivered here.
    void Withdraw(std::size_t id);
    void Finish(std::size_t id, DeliveryResult result);

    // Always a result: a failure caught on the way is the "other" failure.
    // `packet` and `sentBefore` as in Job.
    DeliveryResult RunJob(const Command& command, const Settings& settings, std::uint32_t packet,
                          bool sentBefore) noexcept;

    // Returns once the burst has closed: no job runs and none will be taken.
    void WaitUntilClosed();
    // Gives the IP Messenger port up, for the next burst; once closed.
    void StopPost() { post_.Stop(); }
    // Shows the burst's one report, if any (`notice`, if any, closes it).
    // Returns the exit code of job `ownId`.
    int Report(std::size_t ownId, std::uint16_t ipmsgPort, std::u16string_view notice) noexcept;

private:
    class Transports;

    Identity identity_;
    IpmsgPost post_;
    std::mutex mutex_;  // guards burst_
    Burst burst_;
    UniqueHandle changed_;  // auto-reset: a job came or ended
};

}  // namespace netsend
