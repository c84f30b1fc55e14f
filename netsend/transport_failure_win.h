// A way of delivery's failure at a platform call, as the person reads it:
// FailedOutcome (core/outcome.h) with the platform's own words for the code.
#pragma once

#include <cstdint>
#include <string_view>

#include "netsend/core/outcome.h"

namespace netsend {

TransportOutcome Failed(Failure failure, std::uint32_t error, std::u16string_view reason);

}  // namespace netsend
