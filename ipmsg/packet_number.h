// Packet numbers, as Netsend and Netrecv both hand them out. Some receivers
// show a message only when its number is above the last one they showed
// from the same address, others drop a number they have logged lately, so
// numbers from this PC grow: across copies of the tool, bursts and
// restarts. A number is the larger of the last one handed out (kept by the
// platform side) plus one and the seconds since ClockEpoch (plus one), so
// it follows the clock after a quiet spell and runs ahead of it only
// through a burst. Every receiver reads the field the same only between 1
// and 2^31-1: IP Messenger for Windows prints it back as a signed int, an
// old Mac client clamps it there, and some clients drop a message numbered
// 0. A stored value outside that range is no value.
#pragma once

#include <cstdint>

namespace ipmsg {

inline constexpr std::uint32_t MinPacketNumber = 1;
inline constexpr std::uint32_t MaxPacketNumber = 0x7FFFFFFF;
inline constexpr std::uint64_t ClockEpoch = 1735689600;  // 2025-01-01 00:00 UTC, 68 years before the end

std::uint32_t NextPacketNumber(std::uint32_t lastUsed, std::uint64_t unixSeconds);

// Where the last number handed out is kept between runs. Reserve() takes
// `count` numbers at once, so that one burst writes the store seldom, and
// returns the first; the numbers it skips are never used, which is harmless.
class PacketStore {
public:
    virtual ~PacketStore() = default;
    virtual std::uint32_t Reserve(std::uint32_t count, std::uint64_t unixSeconds) = 0;
};

// The arithmetic of Reserve(): from the stored value to the first number and
// the value to store (the last one reserved).
struct Reservation {
    std::uint32_t first = 1;
    std::uint32_t last = 1;
};
Reservation ReserveNumbers(std::uint32_t stored, std::uint64_t unixSeconds, std::uint32_t count);

class PacketSequence {
public:
    explicit PacketSequence(PacketStore& store, std::uint32_t block = 64) : store_(store), block_(block) {}
    std::uint32_t Next(std::uint64_t unixSeconds);

private:
    PacketStore& store_;
    std::uint32_t block_;
    std::uint32_t next_ = 0;
    std::uint32_t end_ = 0;  // one past the last reserved
};

}  // namespace ipmsg
