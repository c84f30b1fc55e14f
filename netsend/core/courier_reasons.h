// Why a job ended on the courier's word rather than its way's, as the boxes
// say it: no thread for the way's call, or the job's bound passed. The
// platform's words for an error code come from the caller (see
// ErrorCodeTail in outcome.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "netsend/core/outcome.h"

namespace netsend {

// The way's call (its transport row's threadedCall) had no thread within
// its bound; `errorWords` are the platform's for `error`.
TransportOutcome NoFreeThread(Transport transport, std::uint32_t error, std::u16string_view errorWords);

// The job was still on its way `boundMs` after it was taken.
TransportOutcome PastJobBound(std::uint64_t boundMs);

}  // namespace netsend
