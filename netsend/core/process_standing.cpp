/*
 * Compares optionals with plain values, so an empty one never matches.
 */
#include "netsend/core/process_standing.h"

namespace netsend {

bool IsThisUsersInThisSession(const ProcessStanding& process, std::uint32_t ownSession) {
    return process.thisUser == true && process.session == ownSession;
}

}  // namespace netsend
