/*
 * Puts one ReceiptBook behind a mutex so that several threads can book, count and close it. Take
 * and Close stamp the local time under the lock and set the event only after letting go of it, so
 * a thread it wakes is not held up by the one that woke it. The event is auto-reset and several
 * changes may wake a waiter once, so a waiter has to read the whole state anew.
 */
#include "netsend/receipt_desk_win.h"

namespace netsend {

namespace {

ClockTime Now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {static_cast<std::uint8_t>(now.wHour), static_cast<std::uint8_t>(now.wMinute),
            static_cast<std::uint8_t>(now.wSecond)};
}

}  // namespace

void ReceiptDesk::Expect(std::size_t job, std::uint32_t address, const ExchangeOutcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    book_.Expect(job, address, AcknowledgingHost(outcome.acknowledgement), outcome.packet, outcome.sessions,
                 SaysWhenRead(outcome.acknowledgement), true);
}

ReceiptBook::Taken ReceiptDesk::Take(const ReadReceipt& receipt) {
    ReceiptBook::Taken taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken = book_.Take(receipt, Now());
    }
    if (taken.counted) SetEvent(changed_.get());
    return taken;
}

void ReceiptDesk::Close(bool portGiven) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second Close changes nothing: the first one's `portGiven` stands and no event is set.
        if (book_.Closed()) return;
        book_.Close(Now());
        portGiven_ = portGiven;
    }
    SetEvent(changed_.get());
}

bool ReceiptDesk::Counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return book_.Count().of > 0;
}

std::u16string ReceiptDesk::CountText(const std::vector<std::u16string>& recipients) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<std::size_t> server = book_.OnlyServer();
    // An index beyond the names given counts as no server, and an empty name is passed on.
    std::u16string text = ReceiptCountText(book_.Count(), server && *server < recipients.size()
                                                              ? std::u16string_view(recipients[*server])
                                                              : std::u16string_view());
    if (portGiven_) text += u"\r\n" + std::u16string(PortGivenNote);
    return text;
}

std::vector<std::u16string> ReceiptDesk::RecordNotes(std::size_t jobs) {
    std::lock_guard<std::mutex> lock(mutex_);
    return book_.RecordNotes(jobs);
}

}  // namespace netsend
