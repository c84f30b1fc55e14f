// Netsend sends one message over UDP as
//     1:<packet>:<user>:<host>:<command>:<text>\0
// with IPMSG_SENDMSG and the send-check option, so the receiver answers
//     <version>:<its packet>:<user>:<host>:<IPMSG_RECVMSG>:<our packet>
// The message is sent again a few times within a bounded wait until such an
// answer comes from the address it was sent to. Before the first copy the
// sender announces itself to that receiver alone (IPMSG_BR_ENTRY) and says
// goodbye once the exchange is over (IPMSG_BR_EXIT), so it is listed by name
// for the time of the message and leaves no ghost in the member list.
//
// Every IP Messenger exchange of a burst at once, over one socket: each
// message goes out, is sent again on its own timer, and ends when the
// receiver acknowledges it (its packet number, from its address and port)
// or when its wait is over. The socket and the clock stay outside: the
// caller sends what Due() returns, feeds in what arrives, and sleeps until
// NextWake().
//
// One exchange says to its receiver, in this order: an entry (once), the
// message (the same datagram each time it goes again), and an exit once it
// has ended. Once, because iptux forgets the last number it showed from a
// sender whenever that sender enters again: an entry before a resend would
// show the message twice. A sender that cannot hear answers on the port
// receivers answer to (another program holds it) announces nothing and sets
// IPMSG_NOADDLISTOPT on the message instead.
//
// Every message is signed (ipmsg/signature.h) when the exchanges are given
// a signer, with the wall clock's time and the address it goes to. A
// receiver that takes only messages signed by a key its administrator
// pinned answers with a refusal instead of an acknowledgement
// (ipmsg/only_signed.h); anyone may forge one, so it only names the reason
// of an exchange that got no acknowledgement in its wait.
//
// Exchanges to one receiver take turns. Numbers only grow, and a receiver
// that has shown a message drops any later one with a lower number after
// acknowledging it; two messages in flight to one receiver at once could
// arrive out of order (a lost first copy), and one of them would vanish.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "ipmsg/packet_number.h"
#include "ipmsg/signature.h"

namespace netsend {

enum class ExchangeResult { Acknowledged, NoAnswer, OnlySigned, SendFailed, TooLong };

struct ExchangeOutcome {
    ExchangeResult result = ExchangeResult::NoAnswer;
    std::uint32_t error = 0;
    std::uint32_t copiesSent = 0;
    // How many sessions of a terminal server showed it, when its receiver
    // says (ipmsg/session_count.h); 0 when it does not.
    std::uint32_t sessions = 0;
    // Acknowledged: the number it went under, and the acknowledgement, for
    // its read receipts (read_receipts.h).
    std::uint32_t packet = 0;
    std::string acknowledgement;
};

struct ExchangeRequest {
    ipmsg::Endpoint peer;
    ipmsg::Message message;   // its packet number is given when it starts, unless set here
    std::u16string nickname;  // announced in the entry before the first copy
    bool announce = true;     // false: no entry, no exit, IPMSG_NOADDLISTOPT
    bool sealed = false;      // IPMSG_SECRETOPT | IPMSG_READCHECKOPT: a read receipt is asked for
    std::uint32_t attempts = 4;
    std::uint32_t timeoutMs = 3000;
};

struct Outgoing {
    std::uint64_t exchange = 0;
    ipmsg::Endpoint to;
    std::string datagram;
};

struct Finished {
    std::uint64_t exchange = 0;
    ExchangeOutcome outcome;
};

class Exchanges {
public:
    // Numbers come from `numbers` when an exchange starts; `clockSeconds`
    // is the wall clock they are taken against, and messages are signed
    // at that time by `signer` (none: unsigned).
    explicit Exchanges(ipmsg::PacketSequence& numbers, ipmsg::Signer* signer = nullptr)
        : numbers_(numbers), signer_(signer) {}

    std::uint64_t Add(ExchangeRequest request, std::uint64_t nowMs, std::uint64_t clockSeconds);

    // What is due by `nowMs`: the exits of exchanges that have ended, copies
    // to send (an entry before the first), and exchanges whose wait has ended.
    std::vector<Outgoing> Due(std::uint64_t nowMs, std::uint64_t clockSeconds);
    void OnDatagram(std::string_view datagram, bool truncated, const ipmsg::Endpoint& from, std::uint64_t nowMs,
                    std::uint64_t clockSeconds);
    // The socket refused a copy of this exchange: it ends with that error.
    void OnSendFailed(std::uint64_t exchange, std::uint32_t error, std::uint64_t nowMs, std::uint64_t clockSeconds);

    std::vector<Finished> TakeFinished();
    std::optional<std::uint64_t> NextWake() const;

private:
    struct Active {
        std::uint64_t id;
        ExchangeRequest request;
        std::string message, entry, exit;
        std::uint64_t start = 0;
        std::uint64_t interval = 0;
        std::uint64_t deadline = 0;
        std::uint32_t copiesSent = 0;
        bool refused = false;  // the receiver said it takes only signed messages
    };
    struct Waiting {
        std::uint64_t id;
        ExchangeRequest request;
    };

    void Start(std::uint64_t id, ExchangeRequest request, std::uint64_t nowMs, std::uint64_t clockSeconds);
    void End(std::size_t index, ExchangeOutcome outcome, std::uint64_t nowMs, std::uint64_t clockSeconds);
    void StartNextFor(const ipmsg::Endpoint& peer, std::uint64_t nowMs, std::uint64_t clockSeconds);
    bool Busy(const ipmsg::Endpoint& peer) const;

    ipmsg::PacketSequence& numbers_;
    ipmsg::Signer* signer_;
    std::uint64_t nextId_ = 1;
    std::vector<Active> active_;
    std::deque<Waiting> waiting_;
    std::vector<Finished> finished_;
    std::vector<Outgoing> farewells_;  // exits of ended exchanges, not yet sent
};

}  // namespace netsend
