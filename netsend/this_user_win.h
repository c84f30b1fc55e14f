// Who this process runs as and in which session: the copy checks its
// courier against them, the courier its copies and the receiver that relays
// the port, and the courier and the packet store name things after them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "netsend/core/process_standing.h"
#include "win/process_user_win.h"

namespace netsend {

// Process `processId` measured against `user`. Another user's process is
// usually not ours to open: then the platform does not say whose it is.
inline ProcessStanding StandingOf(DWORD processId, PSID user) {
    ProcessStanding standing;
    const std::vector<BYTE> theirs = UserOfProcess(processId);
    if (user != nullptr && UserSid(theirs) != nullptr) standing.thisUser = EqualSid(UserSid(theirs), user) != FALSE;
    standing.session = SessionOf(processId);
    return standing;
}

inline bool ThisUsersInThisSession(DWORD processId) {
    const std::vector<BYTE> ours = ProcessUser(GetCurrentProcess());
    const std::optional<std::uint32_t> ownSession = SessionOf(GetCurrentProcessId());
    return ownSession && IsThisUsersInThisSession(StandingOf(processId, UserSid(ours)), *ownSession);
}

}  // namespace netsend
