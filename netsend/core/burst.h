// The courier's book of one burst (see handover_plan.h): every job it took,
// when the burst may close, and the one report that ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netsend/core/box_lines.h"
#include "netsend/core/delivery.h"
#include "netsend/core/settled_job.h"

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
    std::uint32_t turnMs = 0;  // see TurnMs (handover_bounds.h)
    DeliveryResult result;
};

// A job's record as the courier takes it in, its own or a copy's; a result
// known already (`settled`) takes no turn.
JobRecord RecordOf(std::u16string_view recipient, bool own, bool single, std::optional<Settled> settled,
                   const Settings& settings, std::uint64_t startedAt);

class Burst {
public:
    // The burst ends once every job is done and no job came for `quietMs`;
    // for `aloneQuietMs` while the courier's own job is the only one, so
    // that a group of one line does not wait as long for company that may
    // never come (a late copy then only starts the next burst).
    Burst(std::uint32_t quietMs, std::uint32_t aloneQuietMs, std::uint64_t nowMs)
        : quietMs_(quietMs), aloneQuietMs_(aloneQuietMs), lastChange_(nowMs) {}

    // A job joins while the burst is open, its record as it starts (not
    // done); none once it has closed.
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
    // The group's text, as the first job delivered here had it (a group's
    // copies all carry the same); empty while none has come.
    void NoteText(std::u16string_view text) {
        if (text_.empty()) text_ = text;
    }
    const std::u16string& Text() const { return text_; }

private:
    std::uint32_t Quiet() const { return jobs_.size() <= 1 ? aloneQuietMs_ : quietMs_; }

    std::uint32_t quietMs_;
    std::uint32_t aloneQuietMs_;
    std::uint64_t lastChange_;
    std::size_t running_ = 0;
    bool closed_ = false;
    std::vector<JobRecord> jobs_;
    std::u16string text_;
};

// The one box of a burst, or nothing when every message arrived. Every job
// of a group counts, however few; a single send's job alone (the courier's
// own) reads as the box of a single send, and one handed over is left out
// (its copy has shown its own box). Identical failures (one recipient, one
// reason) are named once, with how many lines they took. `ipmsgPort` is the
// port the burst's IP Messenger messages were meant to be answered on.
// `closing` ends the text (what became of the record, the courier's notice).
// The text is broken into lines that fit `room`, and takes no more lines
// than it has, whatever the list's length and its names' widths: each
// reason names its first recipients (one at least) and counts the rest.
struct BurstReport {
    std::u16string title;
    std::u16string text;
    bool allDelivered = false;  // GroupOutcome's, when nothing failed
};
std::optional<BurstReport> ReportBurst(const std::vector<JobRecord>& jobs, std::uint16_t ipmsgPort,
                                       std::u16string_view closing, const TextWidths& widths, BoxRoom room);
// How a group send stands while its burst runs: the group's lines the
// courier has taken so far (each a message sent), and of those how many
// arrived, failed and are still waited for.
struct BurstProgress {
    std::size_t sent = 0;
    std::size_t delivered = 0;
    std::size_t failed = 0;
    std::size_t waiting = 0;
    bool operator==(const BurstProgress&) const = default;
};
BurstProgress ProgressOf(const std::vector<JobRecord>& jobs);
std::u16string ProgressText(const BurstProgress& progress);
constexpr char16_t ProgressTitle[] = u"Отправка сообщения группе";

// A group's outcome for its window: ReportBurst's box, or when every line
// arrived "Доставлено всем: N" over `closing`. Nothing for a burst that
// holds no group's line.
std::optional<BurstReport> GroupOutcome(const std::vector<JobRecord>& jobs, std::uint16_t ipmsgPort,
                                        std::u16string_view closing, const TextWidths& widths, BoxRoom room);

// The whole record of a group send, for a file the person can keep: when
// (`when`, as the platform gives the time), the text, then every line of
// the list in its order with its recipient and verdict, the reasons with
// it. Nothing when the burst holds no group's line. `notes`, by job, end
// their lines after a ';' (what became of its read receipt).
std::optional<std::u16string> GroupRecord(const std::vector<JobRecord>& jobs, std::u16string_view text,
                                          std::u16string_view when, std::uint16_t ipmsgPort,
                                          const std::vector<std::u16string>& notes = {});
// What the box says of the group's record (GroupRecord): the file
// it was saved in, or that it could not be.
std::u16string SavedRecordNotice(std::u16string_view path);
std::u16string UnsavedRecordNotice();

}  // namespace netsend
