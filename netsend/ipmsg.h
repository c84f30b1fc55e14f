// The IP Messenger protocol, as far as the tool speaks it: one message sent
// over UDP as
//     1:<packet>:<user>:<host>:<command>:<text>\0
// with IPMSG_SENDMSG and the send-check option, so the receiver answers
//     <version>:<its packet>:<user>:<host>:<IPMSG_RECVMSG>:<our packet>
// The message is sent again a few times within a bounded wait until such an
// answer comes from the address it was sent to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netsend::ipmsg {

inline constexpr std::uint32_t SendMsg = 0x00000020;
inline constexpr std::uint32_t RecvMsg = 0x00000021;
inline constexpr std::uint32_t ModeMask = 0x000000FF;
inline constexpr std::uint32_t SendCheckOpt = 0x00000100;
inline constexpr std::uint32_t RetryOpt = 0x00004000;
inline constexpr std::uint32_t Utf8Opt = 0x00800000;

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

// A packet number unlikely to repeat between copies of the tool that run at
// the same time (one per recipient of a group send): the time in seconds
// and the process number, kept within 31 bits, never 0.
std::uint32_t MakePacketNumber(std::uint64_t unixSeconds, std::uint32_t processId);

struct Endpoint {
    std::uint32_t address = 0;  // IPv4, in host order
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

// The socket and the clock, so that the exchange can run against a stand-in.
class Channel {
public:
    virtual ~Channel() = default;
    // Returns 0 or the platform's error code.
    virtual std::uint32_t Send(std::string_view datagram) = 0;
    enum class Wait { Datagram, Timeout, Failed };
    // Waits at most `waitMs` for one datagram. `truncated` tells that it was
    // longer than the buffer (MaxDatagramBytes + 1).
    virtual Wait Receive(std::string& datagram, bool& truncated, Endpoint& from, std::uint32_t waitMs,
                         std::uint32_t& error) = 0;
    virtual std::uint64_t NowMs() = 0;
};

enum class ExchangeResult { Acknowledged, NoAnswer, SendFailed, ReceiveFailed, TooLong };

struct ExchangeOutcome {
    ExchangeResult result = ExchangeResult::NoAnswer;
    std::uint32_t error = 0;
    std::uint32_t copiesSent = 0;
};

// Sends `attempts` copies spread evenly over `timeoutMs` and waits for the
// acknowledgement until the whole `timeoutMs` has passed.
ExchangeOutcome Exchange(Channel& channel, const Endpoint& peer, const Message& message, std::uint32_t attempts,
                         std::uint32_t timeoutMs);

}  // namespace netsend::ipmsg
