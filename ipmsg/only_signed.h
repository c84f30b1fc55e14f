// A receiver's word that it takes only messages signed by a key its
// administrator pinned (Netrecv.ini's OnlyTrusted): the answer to a signed
// message it refused, in place of the acknowledgement it withholds.
//
//   refusal (receiver -> the message's source address and port)
//       OnlySignedRefusal, then the message's packet number token as it came
//
// It is no IP Messenger datagram (no version "1" before the first ':'), so
// any other client ignores it, and it goes only to a message that carried a
// signature, which no other client sends. Netsend takes it as the reason
// for that PC once no acknowledgement came; anyone may forge it, so it never
// stands for a delivery.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ipmsg {

inline constexpr std::string_view OnlySignedRefusal{"Netrecv:signed-only:", 20};

std::string EncodeOnlySignedRefusal(std::string_view packet);
// True when the datagram refuses the message numbered `packet`.
bool IsOnlySignedRefusal(std::string_view datagram, std::uint32_t packet);

}  // namespace ipmsg
