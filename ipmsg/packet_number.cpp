#include "ipmsg/packet_number.h"

#include <algorithm>

namespace ipmsg {

std::uint32_t NextPacketNumber(std::uint32_t lastUsed, std::uint64_t unixSeconds) {
    std::uint64_t clock = MinPacketNumber + (unixSeconds > ClockEpoch ? unixSeconds - ClockEpoch : 0);
    if (clock > MaxPacketNumber) clock = MinPacketNumber;
    // Garbage in the store (0, or a number no receiver reads the same) is as
    // good as no store: the clock.
    const bool known = lastUsed >= MinPacketNumber && lastUsed <= MaxPacketNumber;
    std::uint64_t next = known ? std::max<std::uint64_t>(std::uint64_t{lastUsed} + 1, clock) : clock;
    // Past the end of the range there is no larger number left: start again
    // from the clock, which is decades away from it.
    if (next > MaxPacketNumber) next = clock;
    return static_cast<std::uint32_t>(next);
}

Reservation ReserveNumbers(std::uint32_t stored, std::uint64_t unixSeconds, std::uint32_t count) {
    if (count == 0) count = 1;
    Reservation reservation;
    reservation.first = NextPacketNumber(stored, unixSeconds);
    if (reservation.first > MaxPacketNumber - (count - 1)) {
        reservation.first = NextPacketNumber(MaxPacketNumber, unixSeconds);
        if (reservation.first > MaxPacketNumber - (count - 1)) reservation.first = MinPacketNumber;
    }
    reservation.last = reservation.first + (count - 1);
    return reservation;
}

std::uint32_t PacketSequence::Next(std::uint64_t unixSeconds) {
    if (next_ == end_) {
        next_ = store_.Reserve(block_, unixSeconds);
        end_ = next_ + block_;
    }
    return next_++;
}

}  // namespace ipmsg
