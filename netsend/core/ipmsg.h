// The IP Messenger protocol, as far as the tool speaks it: one message sent
// over UDP as
//     1:<packet>:<user>:<host>:<command>:<text>\0
// with IPMSG_SENDMSG and the send-check option, so the receiver answers
//     <version>:<its packet>:<user>:<host>:<IPMSG_RECVMSG>:<our packet>
// The message is sent again a few times within a bounded wait until such an
// answer comes from the address it was sent to. Many such exchanges run at
// once over one socket (see ipmsg_exchanges.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netsend::ipmsg {

inline constexpr std::uint32_t BrEntry = 0x00000001;
inline constexpr std::uint32_t SendMsg = 0x00000020;
inline constexpr std::uint32_t RecvMsg = 0x00000021;
inline constexpr std::uint32_t ModeMask = 0x000000FF;
inline constexpr std::uint32_t SendCheckOpt = 0x00000100;
inline constexpr std::uint32_t RetryOpt = 0x00004000;
inline constexpr std::uint32_t Utf8Opt = 0x00800000;
inline constexpr std::uint32_t CapUtf8Opt = 0x01000000;

// What receivers read in one go; nothing longer is sent or taken in.
inline constexpr std::size_t MaxDatagramBytes = 8192;
inline constexpr std::size_t MaxNameBytes = 96;

struct Message {
    std::uint32_t packet = 0;
    std::u16string user;
    std::u16string host;
    std::u16string text;
};

// A user or host name made safe for its field: ':' would end the field
// early, so it becomes ';' as the protocol has it; control characters (NUL
// among them) go, and the name is cut to MaxNameBytes on a character boundary.
std::string FieldName(std::u16string_view name, bool utf8);

// The datagram for the message, or an empty string if it would not fit.
// Plain ASCII travels as it is; anything else as UTF-8 with IPMSG_UTF8OPT.
// A NUL in the text would end it on the receiver's side and travels as a
// space. A copy sent again carries IPMSG_RETRYOPT.
std::string EncodeSendMessage(const Message& message, bool retry);

// True only for IPMSG_RECVMSG whose extra field is `packet`, exactly.
bool IsAcknowledgement(std::string_view datagram, std::uint32_t packet);

// Packet numbers. A receiver shows a message only when its number is above
// the last one it showed from the same address, for as long as it runs, so
// numbers from this PC must only grow: across copies of the tool, bursts and
// restarts. A number is the larger of the last one handed out (kept by the
// platform side) plus one and ClockBase plus the seconds since ClockEpoch,
// so it follows the clock after a quiet spell and runs ahead of it only
// through a burst. Receivers read the field as an unsigned 32-bit number;
// the tool's earlier versions kept theirs below 2^31, so starting above that
// keeps a receiver that still remembers one of those from dropping ours.
inline constexpr std::uint32_t MaxPacketNumber = 0xFFFFFFFF;
inline constexpr std::uint32_t ClockBase = 0x80000000;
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

// The entry that announces the sender to the one receiver (not broadcast):
// IPMSG_BR_ENTRY with the nickname in the extra field, so the receiver lists
// the sender by name instead of as a stranger. Its answer (ANSENTRY) is not
// needed and is ignored.
std::string EncodeEntry(const Message& sender, std::u16string_view nickname);

struct Endpoint {
    std::uint32_t address = 0;  // IPv4, in host order
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

enum class ExchangeResult { Acknowledged, NoAnswer, SendFailed, TooLong };

struct ExchangeOutcome {
    ExchangeResult result = ExchangeResult::NoAnswer;
    std::uint32_t error = 0;
    std::uint32_t copiesSent = 0;
};

}  // namespace netsend::ipmsg
