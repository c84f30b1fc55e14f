// The courier's book of one burst (see handover.h): every job it took, when
// the burst may close, and the one report that ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netsend/core/delivery.h"
#include "netsend/core/handover.h"

namespace netsend {

// The courier's book of one burst.
struct JobRecord {
    std::u16string recipient;
    bool own = false;  // the courier's own command line
    // A single send's: its copy tells its own failure, the report leaves it out.
    bool single = false;
    std::optional<Settled> settled;
    // When its copy's process was made (any clock that orders the copies):
    // the report names the recipients in this order, which is the list's.
    std::uint64_t startedAt = 0;
    bool done = false;
    bool withdrawn = false;  // taken, but its copy never heard so: not delivered here
    // The courier could not finish it: a failure caught on its way, or its
    // bound passed with a way of delivery still running.
    bool interrupted = false;
    std::uint32_t turnMs = 0;  // see TurnMs
    DeliveryResult result;
};

class Burst {
public:
    // The burst ends once every job is done and no job came for `quietMs`;
    // for `aloneQuietMs` while the courier's own job is the only one, so
    // that a group of one line does not wait as long for company that may
    // never come (a late copy then only starts the next burst).
    Burst(std::uint32_t quietMs, std::uint32_t aloneQuietMs, std::uint64_t nowMs)
        : quietMs_(quietMs), aloneQuietMs_(aloneQuietMs), lastChange_(nowMs) {}

    // A job joins while the burst is open; none once it has closed.
    std::optional<std::size_t> Admit(std::u16string recipient, bool own, std::uint64_t nowMs,
                                     std::uint32_t turnMs = 0);
    // The record as it starts (not done).
    std::optional<std::size_t> Admit(JobRecord record, std::uint64_t nowMs);
    void Finish(std::size_t job, DeliveryResult result, std::uint64_t nowMs);
    void Withdraw(std::size_t job, std::uint64_t nowMs);
    // A finished job the courier could not finish as it should have.
    void MarkInterrupted(std::size_t job) {
        if (job < jobs_.size()) jobs_[job].interrupted = true;
    }
    // Closes the burst at once: a courier that cannot go on takes no more.
    void Close() { closed_ = true; }

    // Closes the burst (for good) when it is quiet; true once closed.
    bool CloseIfQuiet(std::uint64_t nowMs);
    // When CloseIfQuiet can turn true at the earliest, if no job is running.
    std::optional<std::uint64_t> QuietAt() const;
    // The turns that the running jobs for this recipient hold, in all.
    std::uint32_t QueuedMs(std::u16string_view recipient) const;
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

// The one box of a burst, or nothing when every message arrived. Every job
// of a group counts, however few; a single send's job alone (the courier's
// own) reads as the box of a single send, and one handed over is left out
// (its copy has shown its own box). Identical failures (one recipient, one
// reason) are named once, with how many lines they took. `ipmsgPort` is the
// port the burst's IP Messenger messages were meant to be answered on.
struct BurstReport {
    std::u16string title;
    std::u16string text;
    // When the box names only some: every recipient not reached, by reason,
    // for a file the person can keep (the box then says where it is).
    std::u16string whole;
};
std::optional<BurstReport> ReportBurst(const std::vector<JobRecord>& jobs, std::uint16_t ipmsgPort);
// What the box adds about that file: where it was saved, or that it could not be.
std::u16string SavedReportNotice(std::u16string_view path);
std::u16string UnsavedReportNotice();

// How much room the names of the report take in all, before the rest of a
// group is given as a count (every group names one at least), and how much
// of one long name it shows. A few hundred usual names fit; a list of
// thousands does not make a box taller than the screen.
inline constexpr std::size_t ReportNamesBudgetUnits = 3000;
inline constexpr std::size_t ReportNameUnits = 40;

}  // namespace netsend
