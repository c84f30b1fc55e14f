/*
 * Opens a UDP socket that reports readiness as window messages, sends and drains datagrams through
 * it, and lists the local interfaces. The port's own socket and the outward one both come from
 * Make; Send and ReadAll use the first when it is valid and the second otherwise. Open must be
 * called before Send, even if it fails, because it stores the window and message that the outward
 * socket needs. Callers see addresses and ports in host order; they are swapped where they enter
 * or leave Winsock's structures.
 */
#include "netrecv/receiver_socket_win.h"

#include <mswsock.h>

#include <algorithm>

#include "ipmsg/parse.h"

namespace netrecv {

// The window and message are stored before the attempt, so a failed Open still lets Send make the
// outward socket. Success drops that socket, since everything then goes through the port.
DWORD ReceiverSocket::Open(std::uint16_t port, HWND window, UINT message) {
    window_ = window;
    message_ = message;
    if (const DWORD error = Make(port, window, message, socket_); error != 0) return error;
    outward_.reset();
    return 0;
}

// The socket is built in a local owner and moved to `made` only after the last step, so a failure
// closes it and leaves `made` as it was.
DWORD ReceiverSocket::Make(std::uint16_t port, HWND window, UINT message, UniqueSocket& made) {
    UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket) return static_cast<DWORD>(WSAGetLastError());
    const BOOL yes = TRUE;
    // Before bind, or it does not hold.
    if (setsockopt(socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes) != 0 ||
        setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&yes), sizeof yes) != 0) {
        return static_cast<DWORD>(WSAGetLastError());
    }
    // Room for a burst while the window's thread paints: a flood's oversize
    // datagrams would fill the default buffer in a few milliseconds. The
    // system may give less; that is no reason not to receive.
    const int room = 4 * 1024 * 1024;
    setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&room), sizeof room);
    BOOL no = FALSE;
    DWORD returned = 0;
    if (WSAIoctl(socket.get(), SIO_UDP_CONNRESET, &no, sizeof no, nullptr, 0, &returned, nullptr, nullptr) != 0) {
        return static_cast<DWORD>(WSAGetLastError());
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return static_cast<DWORD>(WSAGetLastError());
    }
    // This also puts the socket in non-blocking mode, which ReadAll relies on to stop at
    // WSAEWOULDBLOCK.
    if (WSAAsyncSelect(socket.get(), window, message, FD_READ) != 0) return static_cast<DWORD>(WSAGetLastError());
    made = std::move(socket);
    return 0;
}

DWORD ReceiverSocket::Send(const ipmsg::Endpoint& to, std::string_view datagram) const {
    // Made at the first send that finds no port open, and bound to port 0, which lets the system
    // pick a free one.
    if (!socket_ && !outward_ && window_ != nullptr) {
        if (const DWORD error = Make(0, window_, message_, outward_); error != 0) return error;
    }
    const UniqueSocket& out = socket_ ? socket_ : outward_;
    if (!out) return WSAENOTSOCK;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(to.port);
    address.sin_addr.s_addr = htonl(to.address);
    const int sent = sendto(out.get(), datagram.data(), static_cast<int>(datagram.size()), 0,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent == static_cast<int>(datagram.size()) ? 0 : static_cast<DWORD>(WSAGetLastError());
}

void ReceiverSocket::ReadAll(const std::function<void(std::string_view, bool, const ipmsg::Endpoint&)>& take) {
    // A bounded batch: a flood must not keep the window's thread from its
    // paint and its buttons; FD_READ comes again while datagrams wait.
    const UniqueSocket& in = socket_ ? socket_ : outward_;
    if (buffer_.empty()) buffer_.assign(ipmsg::ReadBufferBytes, '\0');
    for (int batch = 0; batch < 256 && in; ++batch) {
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int got = recvfrom(in.get(), buffer_.data(), static_cast<int>(buffer_.size()), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
        bool tooLong = false;
        if (got < 0) {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) return;
            if (error != WSAEMSGSIZE) continue;  // WSAECONNRESET and kin: a reply's ICMP, nothing to read
            tooLong = true;
        }
        // After WSAEMSGSIZE the buffer holds the first part of the datagram, so its full size is
        // the length, and the sender is still known.
        const std::size_t length = got < 0 ? buffer_.size() : static_cast<std::size_t>(got);
        tooLong = tooLong || length > ipmsg::MaxAcceptedBytes;
        take(std::string_view(buffer_.data(), length), tooLong, {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)});
    }
}

namespace {

// This PC's IPv4 interfaces now, as Winsock lists them.
std::vector<INTERFACE_INFO> Interfaces() {
    UniqueSocket probe(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!probe) return {};
    INTERFACE_INFO interfaces[64];
    DWORD returned = 0;
    if (WSAIoctl(probe.get(), SIO_GET_INTERFACE_LIST, nullptr, 0, interfaces, sizeof interfaces, &returned, nullptr,
                 nullptr) != 0) {
        return {};
    }
    // `returned` is in bytes, so the division gives the number of entries filled.
    return std::vector<INTERFACE_INFO>(interfaces, interfaces + returned / sizeof(INTERFACE_INFO));
}

}  // namespace

std::vector<std::uint32_t> InterfaceAddresses() {
    std::vector<std::uint32_t> addresses;
    for (const INTERFACE_INFO& info : Interfaces()) {
        if (info.iiFlags & IFF_UP) addresses.push_back(ntohl(info.iiAddress.AddressIn.sin_addr.s_addr));
    }
    return addresses;
}

std::vector<ipmsg::Endpoint> BroadcastTargets(std::uint16_t port) {
    // The limited broadcast heads the list, so there is a target even when no interface can be
    // listed.
    std::vector<ipmsg::Endpoint> targets{{0xFFFFFFFFu, port}};
    for (const INTERFACE_INFO& info : Interfaces()) {
        if (!(info.iiFlags & IFF_UP) || (info.iiFlags & IFF_LOOPBACK) || !(info.iiFlags & IFF_BROADCAST)) continue;
        const std::uint32_t address = ntohl(info.iiAddress.AddressIn.sin_addr.s_addr);
        const std::uint32_t mask = ntohl(info.iiNetmask.AddressIn.sin_addr.s_addr);
        // Setting the host bits gives the subnet's broadcast: 0x0A000105 with mask 0xFFFFFF00
        // becomes 0x0A0001FF. Two interfaces on one subnet give the same result, which is added
        // once.
        const ipmsg::Endpoint directed{address | ~mask, port};
        if (mask != 0 && std::find(targets.begin(), targets.end(), directed) == targets.end()) {
            targets.push_back(directed);
        }
    }
    return targets;
}

}  // namespace netrecv
