/*
 * Writes the signed-only refusal and matches it against a packet number as exact text, so a token
 * "007" does not answer for 7.
 */
#include "ipmsg/only_signed.h"

namespace ipmsg {

std::string EncodeOnlySignedRefusal(std::string_view packet) { return std::string(OnlySignedRefusal) + std::string(packet); }

bool IsOnlySignedRefusal(std::string_view datagram, std::uint32_t packet) {
    return datagram.size() > OnlySignedRefusal.size() && datagram.substr(0, OnlySignedRefusal.size()) == OnlySignedRefusal &&
           datagram.substr(OnlySignedRefusal.size()) == std::to_string(packet);
}

}  // namespace ipmsg
