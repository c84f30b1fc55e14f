// What the IP Messenger post could not do as it started (core/ipmsg_reasons.h),
// with the platform's own words for the code.
#pragma once

#include <cstdint>

#include "netsend/core/ipmsg_reasons.h"

namespace netsend {

TransportOutcome PostStartFailure(PostStart step, std::uint32_t error);

}  // namespace netsend
