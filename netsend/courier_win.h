// The courier of a burst and the hand-over to it (see handover.h).
#pragma once

#include <string>

#include "netsend/core/command_line.h"
#include "netsend/core/settings.h"

namespace netsend {

struct Identity {
    std::u16string userName;  // signs a message whose settings name no sender
    std::u16string host;      // this PC's name
};

// Delivers the command's message: through the courier of this desktop
// session if one runs, else as the courier itself, serving every copy that
// starts meanwhile. Returns the exit code of this recipient's delivery;
// shows the burst's one report, if it is the courier and something failed.
int DeliverThroughCourier(const Command& command, const Settings& settings, const Identity& identity);

}  // namespace netsend
