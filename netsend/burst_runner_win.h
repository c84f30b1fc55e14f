// The deliveries of one burst, all at once: the courier's own job and every
// job its pipe server takes, booked in the burst (see burst.h) until the
// burst is quiet, then told in its one report.
//
// No job holds a thread. A job is the next way of delivery in its order,
// started and left to end by itself: IP Messenger in the post's one thread,
// a name lookup or a Terminal Services call on a thread of its own while it
// is in flight. However a way ends — by its callback, from whichever thread,
// or at its bound, found passed by the courier's own thread in
// WaitUntilClosed() — the job goes on under the runner's lock in its
// schedule (core/job_schedule.h), which decides what comes next and when;
// the runner makes the calls it names and waits until it has work.
//
// The courier's threads, what each owns, which lock guards what:
// - the courier's own (RunCourier): the runner and the pipe server, which
//   live until the process ends; WaitUntilClosed() runs the bounds and
//   retries the ways that wait for a thread; then the report.
// - the pipe server's one (courier_server_win.h): the completion port and
//   every connection are its own; it admits and starts jobs here.
// - the post's one (ipmsg_post_win.cpp): the socket, the port's mutex hold,
//   the packet numbers and the exchanges are its own; its State::mutex
//   guards what other threads hand it (letters submitted, stop).
// - the group's window's (burst_window_win.h): the window is its own; it
//   reads Progress() under mutex_, and its own mutex guards the outcome the
//   courier's thread hands it; once the outcome is up it reads the read
//   receipts' count from desk_, whose own mutex guards its book.
// A group's lines go sealed (Settings::readReceipts): the post books each
// one acknowledged in desk_ and hands it every READMSG; after the burst the
// post stays open for them until the window closes (relaying for the next
// sends meanwhile), or until an older copy asks for the port. No thread
// waits per PC.
// - one per name lookup or Terminal Services call in flight (threads_win.h;
//   nobody keeps its handle), owning only its call; a way that gets no
//   thread waits in the schedule within its bound.
// - when the courier's own line names this PC, that message's box has a
//   thread of its own (netsend_main_win.cpp), touching nothing here.
// mutex_ guards burst_ and schedule_: every way's end, from whichever
// thread, takes it. Nothing is called into a transport and no
// Ended is called while it is held.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "netsend/burst_window_win.h"
#include "netsend/core/burst.h"
#include "netsend/core/command_line.h"
#include "netsend/core/delivery.h"
#include "netsend/core/job_schedule.h"
#include "netsend/core/message_number.h"
#include "netsend/core/settings.h"
#include "netsend/ipmsg_post_win.h"
#include "netsend/receipt_desk_win.h"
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
    using Ended = TellCopy;
    // Starts delivering an admitted job and returns at once. `number` as in Job.
    void Start(std::size_t id, const Command& command, const Settings& settings, MessageNumber number,
               std::uint32_t queuedMs, Ended ended = {}) noexcept;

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
    void StopPostOnceNoneRelayed() { post_.StopOnceNoneRelayed(); }
    // Once closed: whether a line went sealed and was acknowledged by a
    // receiver that can say it was read; then the post keeps the port for
    // the receipts, relaying for the next sends (giving it up when an older
    // copy asks).
    bool StaysForReceipts();
    // Shows the burst's one report, if any (`notice`, if any, closes it).
    // Returns the exit code of job `ownId`.
    // `window`, if any, is the group's (see burst_window_win.h), which then
    // shows it. Returns once the person has closed it.
    int Report(std::size_t ownId, std::uint16_t ipmsgPort, std::u16string_view notice, BurstWindow* window) noexcept;
    // How the group stands, for its window; from any thread.
    BurstProgress Progress();
    // The group's text, when the courier's own line carries it and no job
    // delivered has given it yet.
    void NoteText(std::u16string_view text);

private:
    using Told = std::vector<std::pair<TellCopy, DeliveryResult>>;

    // Under the lock: the jobs the schedule ended go to the book, and what
    // their copies are to be told to `told`, for TellAll once it is let go.
    void Book(std::uint64_t now, Told& told);
    static void TellAll(Told& told) noexcept;
    void OnEnded(std::size_t id, std::uint32_t attempt, TransportOutcome outcome, bool interrupted) noexcept;
    void OnLookedUp(std::size_t id, std::uint32_t attempt, std::uint32_t address) noexcept;
    void Launch(ScheduledStep step) noexcept;
    void LaunchIpmsg(const ScheduledStep& step);
    void LaunchWts(const ScheduledStep& step);
    void WaitForThread(const ScheduledStep& step, DWORD error);

    Identity identity_;
    ReceiptDesk desk_;  // before the post, which books into it until it stops
    IpmsgPost post_;
    std::mutex mutex_;  // guards burst_ and schedule_
    Burst burst_;
    JobSchedule schedule_;
    UniqueHandle changed_;  // auto-reset: a job came or ended
};

}  // namespace netsend
