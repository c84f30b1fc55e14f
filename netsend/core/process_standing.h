// Whether another process is this user's, in this session: the courier's
// pipe and the receiver that relays the port trust nobody else.
#pragma once

#include <cstdint>
#include <optional>

namespace netsend {

// What the platform told of another process, measured against this one.
struct ProcessStanding {
    std::optional<bool> thisUser;          // empty: the platform would not say
    std::optional<std::uint32_t> session;  // empty: not told
};

// This user's process in this session; what the platform would not tell
// vouches for nobody.
bool IsThisUsersInThisSession(const ProcessStanding& process, std::uint32_t ownSession);

}  // namespace netsend
