// One of the test receivers (tests/support/receiver_modes.h) on a loopback
// port of its own, for the Wine tests: it takes each datagram as its mode
// does, answers as its mode does, and keeps what came and what it showed.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/receiver_modes.h"
#include "tests/toolkit/udp_loopback_win.h"

namespace toolkit {

class LoopbackReceiver {
public:
    // `mode`: one of receivers::MakeReceiver's. `anyAddress`: every loopback
    // address reaches it, not only 127.0.0.1.
    explicit LoopbackReceiver(std::string_view mode, bool anyAddress = false);
    unsigned Port() const { return socket_.Port(); }

    // Messages, every copy, not the entries or exits around them.
    int Received() const;
    // Entries and exits.
    int Presences() const;
    // The first message, as it came.
    std::string First() const;
    // The texts and numbers of the messages received, in order, once per packet number.
    std::vector<std::string> Texts() const;
    std::vector<unsigned long> Packets() const;
    // The texts the receiver showed, in order, and how often each.
    std::vector<std::string> Shown() const;
    std::map<std::string, int> ShownTimes() const;
    // The person opens the `index`th sealed message shown: false when its
    // mode sends no read receipt, or there is none.
    bool Open(std::size_t index);
    int ReceiptsAnswered() const;

private:
    std::vector<receivers::Answer> Take(const std::string& datagram, const sockaddr_in& from);

    mutable std::mutex mutex_;
    std::unique_ptr<receivers::Receiver> receiver_;
    int received_ = 0, presences_ = 0;
    std::string first_;
    std::vector<std::string> packets_;  // as they came, once each
    std::vector<std::string> texts_;
    std::vector<std::string> shown_;
    UdpLoopback socket_;  // last: it stops reading before the rest goes
};

}  // namespace toolkit
