// A program of this PC that asks the receiver on a port to pass the
// acknowledgements on to it, from as many sockets as it is told, and says by
// its exit code how many were granted within the bound. The tests run it
// under its own name (a squatter) and copied as Netsend.exe: the receiver
// tells them apart by the program's name, its user and its session, as it
// does the real Netsend. Given the receiver's port too, it asks as at a
// terminal server's session's socket, naming that port.
//     relay_asker.exe <port> <sockets> [<receiver's port>]
#include <winsock2.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ipmsg/relay.h"
#include "win/winsock_owners_win.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 255;
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 255;
    const auto port = static_cast<u_short>(std::atoi(argv[1]));
    const int count = std::atoi(argv[2]);
    const std::string request = argc == 4 ? ipmsg::SessionRelayRequest(static_cast<std::uint16_t>(std::atoi(argv[3])))
                                          : std::string(ipmsg::RelayRequest);
    sockaddr_in receiver{};
    receiver.sin_family = AF_INET;
    receiver.sin_port = htons(port);
    receiver.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<UniqueSocket> sockets;
    for (int i = 0; i < count; ++i) {
        UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        sockaddr_in any{};
        any.sin_family = AF_INET;
        if (!socket || bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return 255;
        sendto(socket.get(), request.data(), static_cast<int>(request.size()), 0,
               reinterpret_cast<const sockaddr*>(&receiver), sizeof receiver);
        sockets.push_back(std::move(socket));
    }
    // A grant comes within milliseconds; the bound is for a busy machine.
    const ULONGLONG until = GetTickCount64() + 3000;
    std::vector<bool> granted(sockets.size(), false);
    int grants = 0;
    while (grants < count && GetTickCount64() < until) {
        fd_set readable;
        FD_ZERO(&readable);
        for (const UniqueSocket& socket : sockets) FD_SET(socket.get(), &readable);
        const ULONGLONG left = until - GetTickCount64();
        timeval wait{static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) break;
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (!FD_ISSET(sockets[i].get(), &readable)) continue;
            char answer[64];
            const int got = recv(sockets[i].get(), answer, sizeof answer, 0);
            if (got > 0 && !granted[i] && std::string_view(answer, static_cast<std::size_t>(got)) == ipmsg::RelayGranted) {
                granted[i] = true;
                ++grants;
            }
        }
    }
    WSACleanup();
    return grants;
}
