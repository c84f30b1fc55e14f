/*
 * Writes a session count as a tagged decimal between two NULs and reads it back, taking anything
 * malformed as no count.
 */
#include "ipmsg/session_count.h"

namespace ipmsg {

std::string WithSessions(std::string acknowledgement, std::uint32_t sessions) {
    // No second NUL is added, as the reader looks for the tag right after the first one.
    if (acknowledgement.empty() || acknowledgement.back() != '\0') acknowledgement += '\0';
    acknowledgement += SessionsTag;
    acknowledgement += std::to_string(sessions);
    acknowledgement += '\0';
    return acknowledgement;
}

std::optional<std::uint32_t> AcknowledgedSessions(std::string_view datagram) {
    const std::size_t tag = datagram.find('\0');
    if (tag == std::string_view::npos) return std::nullopt;
    std::string_view rest = datagram.substr(tag + 1);
    if (rest.substr(0, SessionsTag.size()) != SessionsTag) return std::nullopt;
    rest.remove_prefix(SessionsTag.size());
    // The closing NUL may be missing; the count then runs to the end.
    if (const auto nul = rest.find('\0'); nul != std::string_view::npos) rest = rest.substr(0, nul);
    // Six digits reach 999999 at most, so the value cannot overflow.
    if (rest.empty() || rest.size() > 6) return std::nullopt;
    std::uint32_t value = 0;
    for (char digit : rest) {
        if (digit < '0' || digit > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
    }
    return value;
}

}  // namespace ipmsg
