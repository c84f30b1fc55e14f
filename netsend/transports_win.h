// The two ways of delivery on the platform.
#pragma once

#include <string>
#include <string_view>

#include "netsend/outcome.h"
#include "netsend/settings.h"

namespace netsend {

struct Signature {
    std::u16string sender;  // the name the message is signed with
    std::u16string host;    // this PC's name
};

TransportOutcome DeliverByWtsHere(const Settings& settings, const Signature& signature,
                                  std::u16string_view recipient, std::u16string_view text);

TransportOutcome DeliverByIpmsgHere(const Settings& settings, const Signature& signature,
                                    std::u16string_view recipient, std::u16string_view text);

// Winsock for the process; false if it could not start.
bool StartNetwork();

}  // namespace netsend
