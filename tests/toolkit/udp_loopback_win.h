// A UDP socket of the test's own on a loopback port of the system's choosing,
// read by a thread of its own: the plumbing under every IP Messenger receiver
// the Wine tests imitate (see loopback_receiver_win.h). What a receiver does
// with a datagram is `take`'s; the answers it returns go to the datagram's
// source address at the port each names, from this socket or, for one
// marked so, from a second one on another port.
#pragma once

#include "win/winsock_owners_win.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/receiver_modes.h"

namespace toolkit {

class UdpLoopback {
public:
    using Take = std::function<std::vector<receivers::Answer>(const std::string& datagram, const sockaddr_in& from)>;

    // `anyAddress`: every loopback address reaches it, not only 127.0.0.1.
    // Declare it after everything `take` uses: it stops reading first.
    explicit UdpLoopback(Take take, bool anyAddress = false);
    ~UdpLoopback();
    UdpLoopback(const UdpLoopback&) = delete;
    UdpLoopback& operator=(const UdpLoopback&) = delete;

    unsigned Port() const { return port_; }
    // A datagram of the receiver's own, from this socket.
    void Send(const receivers::Sender& to, const std::string& datagram);

private:
    void Serve();

    Take take_;
    UniqueSocket socket_;
    UniqueSocket otherPort_;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace toolkit
