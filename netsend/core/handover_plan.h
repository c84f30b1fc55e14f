// One courier per burst. The first copy of the tool that starts while no
// other runs becomes the courier: it owns the IP Messenger port and runs the
// deliveries of every copy that starts while it lives, all at once. A later
// group copy hands its job over through a local pipe and ends as soon as
// the courier has taken it, with 0 ("handed over"): the burst's one report
// tells its recipient's verdict, and from then on the courier answers for
// the job (a courier ended from outside loses the jobs it held).
// A single send (see IsGroupCopy) never becomes the courier and waits for
// no company: alone it delivers at once; with a courier running it hands
// its job over all the same (one program owns the port) and hears its own
// outcome, with its box, as soon as its job ends.
//
// A copy hands its job only to this user's own courier (see IsOurCourier);
// a single send waits for the outcome no longer than the job can take
// (OutcomeBoundMs), which is also the bound the courier keeps for each job.
// What travels on the pipe is in handover_wire.h, the bounds in
// handover_bounds.h, the boxes of a copy left without its outcome in
// handover_boxes.h; this file holds how a copy finds its courier and what
// it does after each try.
#pragma once

#include <cstdint>
#include <optional>

namespace netsend {

// What a copy learnt of the program that serves the pipe, before it hands
// that program a job. Pipe names are the whole machine's: anybody can create
// one under the courier's name before the courier does.
struct PipeServer {
    std::optional<bool> ownerIsThisUser;    // empty: the pipe's owner could not be read
    std::optional<bool> processIsThisUser;  // empty: the platform would not say
    std::optional<std::uint32_t> session;   // the serving process's; empty: not told
};
// Our own courier: the pipe is owned by this user (the courier names itself
// owner), and its process, as far as the platform tells, runs as this user
// in this session (process_standing.h). An owner that cannot be read
// vouches for nobody.
bool IsOurCourier(const PipeServer& server, std::uint32_t ownSession);

// What a copy does next, from what became of its last try to hand over.
enum class HandOverEvent {
    NoCourier,   // nobody serves the pipe
    Busy,        // every pipe instance is taken, but one came free meanwhile
    Stalled,     // every pipe instance is taken, and none came free in a while (still a courier's)
    NotOurs,     // the pipe is served by a program that is not this user's courier
    Refused,     // the courier is closing
    Vanished,    // the pipe broke before the job was accepted
    LostAfterAccepted,  // the courier went away with the job
    Overdue,     // accepted, but no outcome within the job's bound
    Outcome,     // the exit code came
};
enum class HandOverMove {
    BecomeCourier,
    TryAgain,
    DeliverAlone,        // without the pipe
    ReportBusyCourier,   // ends, as not sent: the courier lives but never took it
    ReportSilentCourier, // ends, as not answered: the courier may have sent it
    Done,
};

// Busy is contention with a courier that serves: it is no failure, only
// time runs out. Every other way round counts as a try.
class HandOver {
public:
    static constexpr int MaxTries = 8;
    HandOver(std::uint64_t startMs, std::uint64_t busyBoundMs) : startMs_(startMs), busyBoundMs_(busyBoundMs) {}
    HandOverMove After(HandOverEvent event, std::uint64_t nowMs);
    // Whether the pipe was found held by another program.
    bool PipeNotOurs() const { return pipeNotOurs_; }

private:
    std::uint64_t startMs_;
    std::uint64_t busyBoundMs_;
    int tries_ = 0;
    bool pipeNotOurs_ = false;
};

}  // namespace netsend
