// One courier per burst. The first copy of the tool that starts while no
// other runs becomes the courier: it owns the IP Messenger port and runs the
// deliveries of every copy that starts while it lives, all at once. A later
// copy hands its job over through a local pipe and waits for the outcome of
// its own recipient, then ends with the exit code it would have had alone.
//
// What travels on the pipe (every message one pipe message, little-endian):
//   job      "NSJ1" u32 n  u32 m  n UTF-16 units of arguments, m of settings
//            (the arguments are the command line after the program token,
//            the settings a Netsend.ini text; the courier reads both with
//            the same parsers as a copy reads its own)
//   accepted "NSA1"        the courier will deliver it
//   refused  "NSR1"        the courier is closing: deliver it some other way
//   outcome  "NSO1" u32 exit code
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netsend/core/command_line.h"
#include "netsend/core/delivery.h"
#include "netsend/core/settings.h"

namespace netsend {

// Room for the longest arguments and a settings text with every key.
inline constexpr std::size_t MaxSettingsTextUnits = 2048;
inline constexpr std::size_t MaxJobBytes = 12 + 2 * (2 + MaxRecipientLength + 2 + MaxTextLength + MaxSettingsTextUnits);

struct Job {
    Command command;  // of kind Send
    Settings settings;
};

std::string EncodeJob(std::u16string_view recipient, std::u16string_view text, const Settings& settings);
// Empty when the bytes are not a well-formed job of a recipient, a text and
// valid settings, exactly as a command line and a Netsend.ini would have to be.
std::optional<Job> DecodeJob(std::string_view bytes);

enum class Reply { Accepted, Refused };
std::string EncodeReply(Reply reply);
std::optional<Reply> DecodeReply(std::string_view bytes);

std::string EncodeOutcome(int exitCode);
std::optional<int> DecodeOutcome(std::string_view bytes);

// What a copy does next, from what became of its last try to hand over.
enum class HandOverEvent {
    NoCourier,   // nobody serves the pipe
    Busy,        // every pipe instance is taken: wait a moment for one
    Refused,     // the courier is closing
    Vanished,    // the pipe broke before the job was accepted
    LostAfterAccepted,  // the courier went away with the job
    Outcome,     // the exit code came
};
enum class HandOverMove { BecomeCourier, TryAgain, DeliverAlone, Done };

class HandOver {
public:
    static constexpr int MaxTries = 8;
    HandOverMove After(HandOverEvent event);

private:
    int tries_ = 0;
};

// The courier's book of one burst.
struct JobRecord {
    std::u16string recipient;
    bool own = false;  // the courier's own command line
    bool done = false;
    bool withdrawn = false;  // taken, but its copy never heard so: not delivered here
    DeliveryResult result;
};

class Burst {
public:
    // The burst ends once every job is done and no job came for `quietMs`;
    // for `aloneQuietMs` while the courier's own job is the only one, so
    // that a single send does not wait as long for company that may never
    // come (a late copy then only starts the next burst).
    Burst(std::uint32_t quietMs, std::uint32_t aloneQuietMs, std::uint64_t nowMs)
        : quietMs_(quietMs), aloneQuietMs_(aloneQuietMs), lastChange_(nowMs) {}

    // A job joins while the burst is open; none once it has closed.
    std::optional<std::size_t> Admit(std::u16string recipient, bool own, std::uint64_t nowMs);
    void Finish(std::size_t job, DeliveryResult result, std::uint64_t nowMs);
    void Withdraw(std::size_t job, std::uint64_t nowMs);

    // Closes the burst (for good) when it is quiet; true once closed.
    bool CloseIfQuiet(std::uint64_t nowMs);
    bool Closed() const { return closed_; }
    // When CloseIfQuiet can turn true at the earliest, if no job is running.
    std::optional<std::uint64_t> QuietAt() const;
    std::size_t Running() const { return running_; }
    const std::vector<JobRecord>& Jobs() const { return jobs_; }

private:
    std::uint32_t Quiet() const { return jobs_.size() <= 1 ? aloneQuietMs_ : quietMs_; }

    std::uint32_t quietMs_;
    std::uint32_t aloneQuietMs_;
    std::uint64_t lastChange_;
    std::size_t running_ = 0;
    bool closed_ = false;
    std::vector<JobRecord> jobs_;
};

// The one box of a burst, or nothing when every message arrived. A burst of
// the courier's own job alone reads as the box of a single send. `ipmsgPort`
// is the port the burst's IP Messenger messages were meant to be answered on.
struct BurstReport {
    std::u16string title;
    std::u16string text;
};
std::optional<BurstReport> ReportBurst(const std::vector<JobRecord>& jobs, std::uint16_t ipmsgPort);

// How much room the names of the report take in all, before the rest of a
// group is given as a count (every group names one at least), and how much
// of one long name it shows. A few hundred usual names fit; a list of
// thousands does not make a box taller than the screen.
inline constexpr std::size_t ReportNamesBudgetUnits = 3000;
inline constexpr std::size_t ReportNameUnits = 40;

}  // namespace netsend
