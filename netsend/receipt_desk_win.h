// The read receipts of one group send (core/read_receipts.h) among the
// courier's threads: the post's thread books each line delivered sealed and
// hands in every READMSG, the window's thread reads the count a few times a
// second, the courier's thread rewrites the record when the count changed
// and closes the book with the window. Its mutex guards the book and is
// held for no call out.
#pragma once

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "netsend/core/ipmsg_exchanges.h"
#include "netsend/core/read_receipts.h"
#include "win/owners_win.h"

namespace netsend {

class ReceiptDesk {
public:
    ReceiptDesk() : changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ReceiptDesk(const ReceiptDesk&) = delete;
    ReceiptDesk& operator=(const ReceiptDesk&) = delete;

    // An acknowledged sealed exchange of job `job`, sent to `address`.
    void Expect(std::size_t job, std::uint32_t address, const ExchangeOutcome& outcome);
    ReceiptBook::Taken Take(const ReadReceipt& receipt);
    // Nothing counts from now on: the window closed, or the port went to a
    // send that came after.
    void Close(bool portGiven);

    // Whether a line that can say was booked: the window counts only then.
    bool Counts();
    // "Прочитали: N из M"; `recipients` names the jobs, for a terminal server.
    std::u16string CountText(const std::vector<std::u16string>& recipients);
    std::vector<std::u16string> RecordNotes(std::size_t jobs);
    // Set (auto-reset) whenever a receipt counted or the book closed.
    HANDLE Changed() const { return changed_.get(); }

private:
    std::mutex mutex_;
    ReceiptBook book_;
    bool portGiven_ = false;
    UniqueHandle changed_;
};

}  // namespace netsend
