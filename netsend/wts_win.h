// Terminal Services on the platform: the message in a box in every active
// session of the recipient, under WtsTimeoutMs.
#pragma once

#include <string_view>

#include "netsend/core/delivery.h"
#include "netsend/core/outcome.h"
#include "netsend/core/settings.h"

namespace netsend {

TransportOutcome DeliverByWtsHere(const Settings& settings, const Signature& signature,
                                  std::u16string_view recipient, std::u16string_view text);

}  // namespace netsend
