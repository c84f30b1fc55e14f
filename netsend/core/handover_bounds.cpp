/*
 * Sums per-transport times over the transports a job's settings list, and puts a floor under the
 * busy wait.
 */
#include "netsend/core/handover_bounds.h"

#include <algorithm>

#include "netsend/core/transports.h"

namespace netsend {

std::uint32_t TurnMs(const Settings& settings) {
    std::uint32_t turn = 0;
    for (Transport transport : settings.transports) turn += RowOf(transport).turnMs(settings);
    return turn;
}

std::uint64_t OutcomeBoundMs(const Settings& settings, std::uint32_t queuedMs) {
    // A reported queue counts for at most MaxQueuedMs: 2,000,000 ms adds only 900,000.
    std::uint64_t bound = OutcomeMarginMs + std::min(queuedMs, MaxQueuedMs);
    for (Transport transport : settings.transports) bound += RowOf(transport).boundMs(settings);
    return bound;
}

std::uint64_t BusyBoundMs(const Settings& settings) {
    return std::max<std::uint64_t>(settings.portWaitMs, MinBusyBoundMs);
}

}  // namespace netsend
