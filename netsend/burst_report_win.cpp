/*
 * Tells the person how a group of sends went and saves a record of it. The record is saved first,
 * because the text on the screen ends with where it was saved or that it was not. The outcome then
 * goes to the group's window if there is one, and to a plain message box if there is none or it
 * could not show it. With a receipt desk the record is rewritten as receipts change it and once
 * more after the window is done.
 */
#include "netsend/burst_report_win.h"

#include <optional>
#include <string>

#include "netsend/box_metrics_win.h"
#include "netsend/core/outcome.h"
#include "netsend/message_box_win.h"
#include "netsend/report_file_win.h"

namespace netsend {

namespace {

// Widths in characters, for a screen that cannot be measured.
class CountedWidths final : public TextWidths {
public:
    // Every UTF-16 unit counts as one, so the room given along with these widths must be in
    // characters, not pixels.
    int Width(std::u16string_view text) const override { return static_cast<int>(text.size()); }
};

// Without a screen to measure, in as many characters as a box usually
// keeps to a line, and lines as a small screen holds.
constexpr BoxRoom UnmeasuredRoom{32, 40};

// The record as it stands, with each line's receipt and the count.
std::optional<std::u16string> RecordWithReceipts(const std::vector<JobRecord>& jobs, std::u16string_view text,
                                                 std::u16string_view when, std::uint16_t ipmsgPort,
                                                 ReceiptDesk& receipts, const std::vector<std::u16string>& names) {
    // The notes are asked for by the number of jobs, and the closing count by the recipients'
    // names in the order of the jobs.
    std::optional<std::u16string> record = GroupRecord(jobs, text, when, ipmsgPort, receipts.RecordNotes(jobs.size()));
    if (record) *record += u"\r\n" + receipts.CountText(names) + u"\r\n";
    return record;
}

}  // namespace

void TellBurst(const std::vector<JobRecord>& jobs, std::u16string_view text, std::uint16_t ipmsgPort,
               std::u16string_view notice, int exitCode, BurstWindow* window, ReceiptDesk* receipts) {
    // Receipts are shown only in the window, so without one the desk is ignored and the record has
    // no receipt notes.
    if (window == nullptr) receipts = nullptr;
    std::vector<std::u16string> names;
    if (receipts != nullptr) {
        for (const JobRecord& job : jobs) names.push_back(job.recipient);
    }
    // Taken once and reused by each rewrite, so the record keeps the time of its first saving.
    const std::u16string when = RecordTime();
    std::u16string closing;
    std::optional<std::u16string> saved;
    const std::optional<std::u16string> record =
        receipts != nullptr ? RecordWithReceipts(jobs, text, when, ipmsgPort, *receipts, names)
                            : GroupRecord(jobs, text, when, ipmsgPort);
    if (record) {
        saved = SaveGroupRecord(*record);
        closing = saved ? SavedRecordNotice(*saved) : UnsavedRecordNotice();
    }
    if (!notice.empty()) {
        // The blank line parts the notice from the record's line, and is left out when no record
        // was made.
        if (!closing.empty()) closing += u"\r\n\r\n";
        closing += notice;
    }
    const BoxFont font;
    const CountedWidths counted;
    if (window != nullptr) {
        const std::optional<BoxRoom> room = WindowRoomOnThisScreen(font);
        // Widths and room must share a unit: the font measures pixels against the screen's room,
        // while the counted widths go with the room in characters.
        const std::optional<BurstReport> outcome = room ? GroupOutcome(jobs, ipmsgPort, closing, font, *room)
                                                        : GroupOutcome(jobs, ipmsgPort, closing, counted, UnmeasuredRoom);
        if (outcome) {
            WindowOutcome shown{outcome->title, outcome->text, ExitCodeLine(exitCode), saved.value_or(u""),
                                !outcome->allDelivered, {}};
            // Holds names by reference, so names must outlive the window's use of it; it does, as
            // ShowOutcome is called in this same function.
            if (receipts != nullptr) shown.receipts = [receipts, &names] { return receipts->CountText(names); };
            const auto rewrite = [&] {
                // Nothing is rewritten when the first saving failed. What follows uses the desk,
                // so this may run only when there is one.
                if (!saved) return;
                if (const auto now = RecordWithReceipts(jobs, text, when, ipmsgPort, *receipts, names)) {
                    RewriteGroupRecord(*saved, *now);
                }
            };
            const bool told = window->ShowOutcome(shown, receipts != nullptr ? receipts->Changed() : nullptr, rewrite);
            if (receipts != nullptr) {
                // The desk is closed before the last rewrite, so that the record ends with the
                // count as it stood at closing.
                receipts->Close(false);
                rewrite();
            }
            // If the window did not show the outcome, control goes on to the message box below.
            if (told) return;
        }
    }
    const std::optional<BoxRoom> room = BoxRoomOnThisScreen(font);
    const std::optional<BurstReport> report = room ? ReportBurst(jobs, ipmsgPort, closing, font, *room)
                                                   : ReportBurst(jobs, ipmsgPort, closing, counted, UnmeasuredRoom);
    // No box comes up when ReportBurst gives no report.
    if (report) ShowMessageBox(report->text, report->title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace netsend
