// How a closed burst is told: the group's record saved as a file, and the
// outcome, laid out for this PC's screen, naming that file: in the group's
// window, or in one box when there is none.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "netsend/burst_window_win.h"
#include "netsend/core/burst.h"
#include "netsend/receipt_desk_win.h"

namespace netsend {

// `text` is the group's message (Burst::Text), `notice` a paragraph of the
// courier's own for the end (or nothing), `exitCode` the courier's, for the
// window's line for scripts. `window` may be null. Returns once the person
// has closed what was shown. With `receipts` (and a window), the window
// counts who read it while it is open, the record is rewritten whenever the
// count grows, and once more when the window has closed the book.
void TellBurst(const std::vector<JobRecord>& jobs, std::u16string_view text, std::uint16_t ipmsgPort,
               std::u16string_view notice, int exitCode, BurstWindow* window, ReceiptDesk* receipts = nullptr);

}  // namespace netsend
