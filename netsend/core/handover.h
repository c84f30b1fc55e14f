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
// What travels on the pipe (every message one pipe message, little-endian):
//   job      "NSJ1" u32 n  u32 m  n UTF-16 units of arguments, m of settings
//            (the arguments are the command line after the program token,
//            the settings a Netsend.ini text; the courier reads both with
//            the same parsers as a copy reads its own): a group copy's
//   single   "NSS1" the same for a single send: its copy shows its own box,
//            and the burst's report leaves it out
//   settled  "NSK1" u32 how  u32 n  n UTF-16 units of the recipient: a group
//            copy whose result is known without a delivery (see Settled)
//   accepted "NSA1" [u32 ms] the courier will deliver it; the number, if
//            there (never 0), is how long the exchanges with the same
//            recipient that go first can take (they take turns with a receiver)
//   refused  "NSR1"        the courier is closing: deliver it some other way
//   outcome  "NSO1" u32 exit code [UTF-16 units], to a single send only:
//            the text, if any, is the box of a single send that failed (a
//            bare code, as an older build sends, is read as before)
//
// A copy hands its job only to this user's own courier (see IsOurCourier);
// a single send waits for the outcome no longer than the job can take
// (OutcomeBoundMs), which is also the bound the courier keeps for each job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netsend/core/command_line.h"
#include "netsend/core/delivery.h"
#include "netsend/core/outcome.h"
#include "netsend/core/settings.h"

namespace netsend {

// Room for the longest arguments and a settings text with every key.
inline constexpr std::size_t MaxSettingsTextUnits = 2048;
// and the message's IP Messenger number with whether it went out before.
inline constexpr std::size_t MaxJobBytes = 12 + 2 * (2 + MaxRecipientLength + 2 + MaxTextLength + MaxSettingsTextUnits) + 8;

// A group copy that needs no delivery still counts in its group's report.
enum class Settled {
    ShownHere,     // its recipient names this PC, and the message is shown here
    NotShownHere,  // the same, but no box could be shown
    BlankLine,     // no recipient: a blank line of the list
};
// What such a copy ends with, and the report reads.
DeliveryResult SettledResult(Settled settled);

enum class JobKind { Group, Single, Settled };

struct Job {
    JobKind kind = JobKind::Group;
    Command command;  // of kind Send; for a settled job only the recipient
    Settings settings;
    // The IP Messenger number the copy took for its message (0: none, the
    // courier takes one), and whether a courier that went away may have sent
    // it already: then it goes again under that number and with no entry.
    std::uint32_t packet = 0;
    bool sentBefore = false;
    Settled settled = Settled::ShownHere;  // with JobKind::Settled
};

std::string EncodeJob(std::u16string_view recipient, std::u16string_view text, const Settings& settings,
                      bool single = false, std::uint32_t packet = 0, bool sentBefore = false);
std::string EncodeSettledJob(Settled settled, std::u16string_view recipient);
// Empty when the bytes are not a well-formed job of a recipient, a text and
// valid settings, exactly as a command line and a Netsend.ini would have to
// be; or of a settled job whose recipient is empty exactly for a blank line.
std::optional<Job> DecodeJob(std::string_view bytes);

enum class Reply { Accepted, Refused };
struct Answer {
    Reply reply = Reply::Refused;
    std::uint32_t queuedMs = 0;  // with "accepted": the turns of others before it
};
std::string EncodeReply(Reply reply, std::uint32_t queuedMs = 0);
std::optional<Answer> DecodeReply(std::string_view bytes);

// The longest box text an outcome carries.
inline constexpr std::size_t MaxOutcomeTextUnits = 8192;
inline constexpr std::size_t MaxOutcomeBytes = 8 + 2 * MaxOutcomeTextUnits;
struct CopyOutcome {
    int exitCode = ExitDelivered;
    std::u16string text;  // the single send's box; empty: none to show
};
std::string EncodeOutcome(int exitCode, std::u16string_view text = {});
std::optional<CopyOutcome> DecodeCopyOutcome(std::string_view bytes);
// The exit code alone.
std::optional<int> DecodeOutcome(std::string_view bytes);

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
// in this session. An owner that cannot be read vouches for nobody.
bool IsOurCourier(const PipeServer& server, std::uint32_t ownSession);

// The longest a name lookup may take (the platform gives it no bound of its
// own, so the tool runs it under this one).
inline constexpr std::uint32_t NameLookupBoundMs = 5000;
// Beyond the job's own bounds: the courier writes the outcome within 3 s,
// and a courier running hundreds of deliveries on a busy machine starts
// their threads late by a few seconds; a copy that ends a little late is
// harmless, one that ends early reports a message that may yet arrive.
inline constexpr std::uint32_t OutcomeMarginMs = 10000;
// What a copy believes of the turns before its own at most: three hundred
// lines of one silent PC.
inline constexpr std::uint32_t MaxQueuedMs = 15 * 60 * 1000;

// How long one job holds its receiver's turn among the IP Messenger
// exchanges (none without IP Messenger).
std::uint32_t TurnMs(const Settings& settings);
// How long a courier can take over an accepted job: every way of delivery
// in the job's order to its bound (Terminal Services: WtsTimeoutMs; IP
// Messenger: the name lookup, the wait for the port, IpmsgTimeoutMs), the
// turns of others before it, and the margin.
std::uint64_t OutcomeBoundMs(const Settings& settings, std::uint32_t queuedMs);
// How long a copy goes on handing over to a courier that is alive but has
// every pipe instance taken: as long as it would have waited for the port
// (PortWaitMs), and no less than half a minute.
inline constexpr std::uint32_t MinBusyBoundMs = 30000;
std::uint64_t BusyBoundMs(const Settings& settings);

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

// The box of a copy that ends without its outcome (ReportBusyCourier,
// ReportSilentCourier), after `waitedMs`.
struct CopyBox {
    std::u16string title;
    std::u16string text;
    int exitCode = 0;
};
CopyBox BusyCourierBox(std::u16string_view recipient, std::uint64_t waitedMs);
CopyBox SilentCourierBox(std::u16string_view recipient, std::uint64_t waitedMs);
// Added to the box of a copy that delivered alone because of that.
inline constexpr std::u16string_view PipeNotOursNotice =
    u"Имя канала курьера Netsend занято другой программой: сообщение ей не передано, "
    u"эта копия отправила его сама.";

// A way of delivery cut short by a failure caught at a barrier (an
// exception that would otherwise have ended the process without a word):
// the "other" failure, saying why as far as memory allows.
TransportOutcome InterruptedOutcome(bool outOfMemory) noexcept;

}  // namespace netsend
