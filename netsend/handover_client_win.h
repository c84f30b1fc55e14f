// A copy's way to its delivery: through the courier of this desktop session
// if one runs (see core/handover_plan.h), else, for a group's copy, as the
// courier itself, and for a single send alone and at once.
#pragma once

#include <string_view>

#include "netsend/core/command_line.h"
#include "netsend/core/delivery.h"
#include "netsend/core/settings.h"
#include "netsend/core/settled_job.h"

namespace netsend {

// Delivers the command's message. Returns the exit code of this recipient's
// delivery; shows the burst's one report, if it is the courier and
// something failed, or a single send's own box when it failed.
int DeliverThroughCourier(const Command& command, const Settings& settings, const Identity& identity);

// A group's copy whose result is known without a delivery joins the burst
// all the same, so that its group's report counts it (as the courier, if
// none runs yet). Returns its exit code.
int SettleThroughCourier(Settled settled, std::u16string_view recipient, std::u16string_view text,
                         const Settings& settings, const Identity& identity);

}  // namespace netsend
