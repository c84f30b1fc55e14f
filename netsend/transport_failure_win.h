// A way of delivery's failure as the person reads it: the reason, then the
// platform's code and its own words for it, if there is one.
#pragma once

#include <cstdint>
#include <string>

#include "netsend/core/outcome.h"

namespace netsend {

TransportOutcome Failed(Failure failure, std::uint32_t error, std::u16string reason);

}  // namespace netsend
