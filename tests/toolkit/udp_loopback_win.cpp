/*
 * Runs a UDP endpoint on a port the system picks, answering on a background thread. The
 * constructor binds two sockets before starting Serve, which passes each datagram to the callback
 * and sends its answers back. The callback runs on that thread, so state it shares with the test
 * needs its own synchronisation.
 */
#include "tests/toolkit/udp_loopback_win.h"

namespace toolkit {

UdpLoopback::UdpLoopback(Take take, bool anyAddress) : take_(std::move(take)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    otherPort_.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    bind(otherPort_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
    // The port in `local` is still 0, so each bind gets a free port of its own.
    bind(socket_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
    int size = sizeof local;
    // Overwrites `local` with the bound address, the only way to learn the chosen port.
    getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

UdpLoopback::~UdpLoopback() {
    stop_ = true;
    thread_.join();
    // Closed only after the join, since Serve uses this handle until it returns.
    socket_.reset();
    WSACleanup();
}

void UdpLoopback::Send(const receivers::Sender& to, const std::string& datagram) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(to.address);
    address.sin_port = htons(to.port);
    sendto(socket_.get(), datagram.data(), static_cast<int>(datagram.size()), 0, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
}

void UdpLoopback::Serve() {
    while (!stop_) {
        // A short select, so that the destructor's stop is seen soon.
        fd_set readable;
        // select rewrites the set, so it is rebuilt each round.
        FD_ZERO(&readable);
        FD_SET(socket_.get(), &readable);
        timeval wait{0, 20000};
        if (select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
        char buffer[9000];
        sockaddr_in from{};
        int size = sizeof from;
        const int got = recvfrom(socket_.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        // Skips failed reads and empty datagrams alike, so `take_` never gets an empty string.
        if (got <= 0) continue;
        for (const receivers::Answer& answer : take_(std::string(buffer, static_cast<std::size_t>(got)), from)) {
            sockaddr_in to = from;
            to.sin_port = htons(answer.port);
            sendto((answer.fromAnotherPort ? otherPort_ : socket_).get(), answer.datagram.data(),
                   static_cast<int>(answer.datagram.size()), 0, reinterpret_cast<sockaddr*>(&to), size);
        }
    }
}

}  // namespace toolkit
