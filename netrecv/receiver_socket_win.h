// The receiver's one UDP socket: the IP Messenger port on every interface,
// SO_EXCLUSIVEADDRUSE (so no other program can bind over it and read what
// comes for us), broadcast allowed, and connection-reset reports off
// (SIO_UDP_CONNRESET: without it an ICMP "port unreachable" for one reply
// makes the next recvfrom fail with WSAECONNRESET). Every reply leaves from
// it to the datagram's source address and port: IP Messenger for Windows
// counts only an acknowledgement from the port it sent to.
//
// Its readiness comes to a window as a message (WSAAsyncSelect), so the
// socket, the timers and the windows all live on the one thread.
//
// A session whose port another session's receiver holds sends what it must
// itself (the read receipts of what it was passed) from a socket on a port
// of the system's choosing, made when it first sends, and hears their
// answers there; IsOpen() still says whether the port is ours.
#pragma once

#include "win/winsock_owners_win.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ipmsg/ipmsg.h"

namespace netrecv {

class ReceiverSocket {
public:
    // 0, or the error of the step that failed (WSAEADDRINUSE: taken).
    DWORD Open(std::uint16_t port, HWND window, UINT message);
    bool IsOpen() const { return socket_.valid(); }
    // 0 or the error.
    DWORD Send(const ipmsg::Endpoint& to, std::string_view datagram) const;
    // Every datagram waiting, each with its source and whether it was longer than a datagram we take.
    void ReadAll(const std::function<void(std::string_view, bool tooLong, const ipmsg::Endpoint&)>& take);

private:
    static DWORD Make(std::uint16_t port, HWND window, UINT message, UniqueSocket& made);

    UniqueSocket socket_;
    mutable UniqueSocket outward_;
    HWND window_ = nullptr;
    UINT message_ = 0;
    std::string buffer_;
};

// 255.255.255.255 and each interface's directed broadcast, on `port`.
std::vector<ipmsg::Endpoint> BroadcastTargets(std::uint16_t port);
// The addresses of this PC's interfaces that are up, in host order.
std::vector<std::uint32_t> InterfaceAddresses();

}  // namespace netrecv
