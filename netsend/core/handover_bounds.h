// How long the hand-over may take: a name lookup, a job's outcome, a busy
// courier, and the turns a job holds at its receiver.
#pragma once

#include <cstdint>

#include "netsend/core/settings.h"

namespace netsend {

// The longest a name lookup may take (the platform gives it no bound of its
// own, so the tool runs it under this one).
inline constexpr std::uint32_t NameLookupBoundMs = 5000;
// Beyond the job's own bounds: the courier writes the outcome within 3 s,
// and a courier running hundreds of deliveries on a busy machine starts
// their threads late by a few seconds; a copy that ends a little late is
// harmless, one that ends early reports a message that may yet arrive.
inline constexpr std::uint32_t OutcomeMarginMs = 10000;
// What a copy believes of the turns before its own at most: three hundred
// lines of one silent PC.
inline constexpr std::uint32_t MaxQueuedMs = 15 * 60 * 1000;

// How long one job holds its receiver's turn among the IP Messenger
// exchanges (none without IP Messenger).
std::uint32_t TurnMs(const Settings& settings);
// How long a courier can take over an accepted job: every way of delivery
// in the job's order to its bound (Terminal Services: WtsTimeoutMs; IP
// Messenger: the name lookup, the wait for the port, IpmsgTimeoutMs), the
// turns of others before it, and the margin.
std::uint64_t OutcomeBoundMs(const Settings& settings, std::uint32_t queuedMs);
// How long a copy goes on handing over to a courier that is alive but has
// every pipe instance taken: as long as it would have waited for the port
// (PortWaitMs), and no less than half a minute.
inline constexpr std::uint32_t MinBusyBoundMs = 30000;
std::uint64_t BusyBoundMs(const Settings& settings);

}  // namespace netsend
