// How many sessions of a terminal server showed a message, carried in
// Netrecv's acknowledgement after the number it acknowledges:
//     1:<its packet>:<user>:<host>:<IPMSG_RECVMSG>:<our packet>\0Netrecv-sessions=<N>\0
// Every reader of an acknowledgement stops at that first NUL: IP Messenger
// for Windows (MsgMng::ResolveMsg keeps the extra field up to its NUL as the
// message and TMainWin::MsgInfoSub reads the number from it with atol, 4.x
// strtoul), iptux (UdpData::SomeoneRecvmsg reads it with strtoul past the
// fifth ':'), the Java ports (IpmPacket splits the extra field at its NUL
// into the message and the group) and Netsend (ipmsg::IsAcknowledgement);
// so each reads the number exactly as from any other client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ipmsg {

inline constexpr std::string_view SessionsTag = "Netrecv-sessions=";

// The acknowledgement (which ends in its NUL) with the count after it.
std::string WithSessions(std::string acknowledgement, std::uint32_t sessions);
// The count an acknowledgement carries; none when it carries none.
std::optional<std::uint32_t> AcknowledgedSessions(std::string_view datagram);

}  // namespace ipmsg
