#include "netsend/core/handover_bounds.h"

#include <algorithm>

namespace netsend {

std::uint32_t TurnMs(const Settings& settings) {
    const auto& order = settings.transports;
    return std::find(order.begin(), order.end(), Transport::Ipmsg) != order.end() ? settings.ipmsgTimeoutMs : 0;
}

std::uint64_t OutcomeBoundMs(const Settings& settings, std::uint32_t queuedMs) {
    std::uint64_t bound = OutcomeMarginMs + std::min(queuedMs, MaxQueuedMs);
    for (Transport transport : settings.transports) {
        bound += transport == Transport::Wts
                     ? std::uint64_t{settings.wtsTimeoutMs}
                     : std::uint64_t{NameLookupBoundMs} + settings.portWaitMs + settings.ipmsgTimeoutMs;
    }
    return bound;
}

std::uint64_t BusyBoundMs(const Settings& settings) {
    return std::max<std::uint64_t>(settings.portWaitMs, MinBusyBoundMs);
}

}  // namespace netsend
