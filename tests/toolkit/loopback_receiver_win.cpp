/*
 * Puts a test receiver behind a loopback socket and records what passes through. The socket hands
 * each datagram to Take, which asks the receiver for its verdict, updates the counts and lists,
 * and returns the receiver's answers. Everything recorded is guarded by mutex_, and the accessors
 * return copies, so a test can read them while datagrams still come in.
 */
#include "tests/toolkit/loopback_receiver_win.h"

#include <algorithm>
#include <cstdlib>

namespace toolkit {

LoopbackReceiver::LoopbackReceiver(std::string_view mode, bool anyAddress)
    : receiver_(receivers::MakeReceiver(mode, "peerhost")),
      socket_([this](const std::string& datagram, const sockaddr_in& from) { return Take(datagram, from); },
              anyAddress) {}

std::vector<receivers::Answer> LoopbackReceiver::Take(const std::string& datagram, const sockaddr_in& from) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!receiver_) return {};
    const receivers::Taken taken = receiver_->Take(datagram, {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)});
    const receivers::Fields read = receivers::SplitDatagram(datagram);
    const std::uint32_t mode = receivers::StrtoulOf32Bits(read.command) & receivers::ModeMask;
    // The comparison uses the masked command, so bits outside ModeMask do not keep an entry or
    // exit from being counted.
    if (read.fields == 5 && (mode == receivers::BrEntry || mode == receivers::BrExit)) ++presences_;
    if (taken.message) {
        // Three copies of one packet raise received_ by three but add one entry to packets_ and
        // texts_. Those two lists grow together, so the same index means the same message in both.
        if (received_++ == 0) first_ = datagram;
        if (std::find(packets_.begin(), packets_.end(), read.packet) == packets_.end()) {
            packets_.push_back(read.packet);
            texts_.push_back(read.text);
        }
    }
    // Follows the receiver's own decision and not the packet check above, so a text shown twice is
    // listed twice and ShownTimes can reveal it.
    if (taken.shown) shown_.push_back(read.text);
    return taken.answers;
}

int LoopbackReceiver::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int LoopbackReceiver::Presences() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presences_;
}

std::string LoopbackReceiver::First() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
}

std::vector<std::string> LoopbackReceiver::Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

std::vector<unsigned long> LoopbackReceiver::Packets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<unsigned long> numbers;
    for (const std::string& packet : packets_) numbers.push_back(std::strtoul(packet.c_str(), nullptr, 10));
    return numbers;
}

std::vector<std::string> LoopbackReceiver::Shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

std::map<std::string, int> LoopbackReceiver::ShownTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, int> times;
    for (const std::string& text : shown_) ++times[text];
    return times;
}

bool LoopbackReceiver::Open(std::size_t index) {
    std::optional<receivers::Receiver::Receipt> receipt;
    {
        // The lock covers only the receiver's state and is released before the send, so Take is
        // not held up by it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (receiver_) receipt = receiver_->Open(index);
    }
    if (!receipt) return false;
    socket_.Send({receipt->to.address, receipt->answer.port}, receipt->answer.datagram);
    return true;
}

int LoopbackReceiver::ReceiptsAnswered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return receiver_ ? receiver_->ReceiptsAnswered() : 0;
}

}  // namespace toolkit
