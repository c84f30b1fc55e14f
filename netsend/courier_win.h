// A courier: the copy that runs a burst (see core/handover_plan.h). It
// delivers its own job and, with a pipe to listen on, every job handed to it
// while the burst lasts, then shows the burst's one report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "netsend/core/command_line.h"
#include "netsend/core/delivery.h"
#include "netsend/core/message_number.h"
#include "netsend/core/settings.h"
#include "netsend/core/settled_job.h"
#include "win/owners_win.h"

namespace netsend {

// The courier's own job: the command's delivery, or a result known already
// (`settled`); `number` as in Job.
struct OwnJob {
    const Command& command;
    const Settings& settings;
    std::optional<Settled> settled;
    MessageNumber number;
};

// `firstInstance` null: nobody can join, and the burst ends with the own
// job. `reportNotice`, if any, closes the report. Returns the own job's
// exit code.
int RunCourier(UniqueHandle firstInstance, const std::wstring& pipeName, const OwnJob& own, const Identity& identity,
               std::u16string_view reportNotice = {});

}  // namespace netsend
