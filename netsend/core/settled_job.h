// A group copy whose result is known without a delivery, and what it ends
// with: it still counts in its group's report.
#pragma once

#include "netsend/core/delivery.h"

namespace netsend {

enum class Settled {
    ShownHere,     // its recipient names this PC, and the message is shown here
    NotShownHere,  // the same, but no box could be shown
    BlankLine,     // no recipient: a blank line of the list
};
// What such a copy ends with, and the report reads.
DeliveryResult SettledResult(Settled settled);

}  // namespace netsend
