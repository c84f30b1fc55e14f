// A recipient's IPv4 address: an address literal as it stands, a name
// through the platform's name service on a thread of its own (the platform
// gives the lookup no bound; whoever waits for it keeps NameLookupBoundMs).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "netsend/core/outcome.h"

namespace netsend {

struct NameLookup {
    std::uint32_t error = 0;    // Winsock's, when the name was not found
    std::uint32_t address = 0;  // host order
    bool interrupted = false;   // a failure was caught on the way
};

// Calls `found` once with the answer: at once for an address literal, else
// from the lookup's thread. False when there was no thread for it: then
// `found` is never called.
bool LookUpRecipient(std::u16string_view recipient, std::function<void(const NameLookup&)> found);

// Why the lookup gave no address, if it did not (an interrupted one as
// InterruptedOutcome); one that did not answer within NameLookupBoundMs
// ends as NameLookupTimedOut (core/ipmsg_reasons.h).
std::optional<TransportOutcome> LookupFailure(const NameLookup& lookup);

}  // namespace netsend
