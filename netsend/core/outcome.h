// How a delivery ended, what the tool says about it and the exit code it
// ends with. One code per kind of failure, so a caller (or a person reading
// a log) can tell them apart:
//   0  delivered (also: the help shown, a message shown on this PC)
//   1  the command line is not of the form  /recipient /text
//   2  Netsend.ini is there but not valid
//   3  the recipient's name is not found on the network
//   4  no answer within the bound (no acknowledgement, no RPC reply)
//   5  access denied by the recipient PC (or its receiver takes only
//      messages signed by a key pinned there)
//   6  the recipient PC answered, but nobody there can receive it
//      (no active session)
//   7  any other failure (of this PC's network, the system, a busy port;
//      among them a message not confirmed because another program on this
//      PC holds the port the receiver answers to)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netsend/core/settings.h"
#include "unicode/error_code.h"

namespace netsend {

enum class Failure { None, NameNotFound, NoAnswer, PortTaken, AccessDenied, OnlySigned, NoSession, Other };

inline constexpr int ExitDelivered = 0;
inline constexpr int ExitUsage = 1;
inline constexpr int ExitSettings = 2;

int ExitCodeFor(Failure failure);

// The last line of a box of a program that ends with `code`, set apart for
// the scripts that read the code: "для сценариев: код завершения 3".
std::u16string ExitCodeLine(int code);

struct TransportOutcome {
    Failure failure = Failure::None;
    std::u16string reason;  // in Russian, one sentence
    std::uint32_t sessions = 0;  // delivered: in how many sessions of a terminal server it shows, when told
};

struct Attempt {
    Transport transport;
    TransportOutcome outcome;
};

// The failure the exit code tells of, when every way failed: the one that
// came furthest towards the person (refused by the PC beats no session,
// beats no answer, beats not found); "other" only when nothing else is known.
Failure DecidingFailure(const std::vector<Attempt>& attempts);

std::u16string TransportName(Transport transport);

// The title of every box of a single delivery that failed.
inline constexpr std::u16string_view NotDeliveredTitle = u"Сообщение не доставлено";

// The one box of a failed delivery: who it was for, why each way failed,
// and the exit code.
std::u16string FailureReport(std::u16string_view recipient, const std::vector<Attempt>& attempts);

// Why a message sent from a port of the system's choosing went unconfirmed:
// the receivers that answer only to `port` answered the program holding it.
std::u16string PortTakenReason(std::uint16_t port);

// Why a PC may say nothing, in the order a person can act on it: it is off,
// or no receiver runs there (Netrecv first: the one we ship), or its firewall
// drops the IP Messenger port. The single box and the group's report say it
// alike.
std::u16string NoAnswerReason(std::uint16_t port);

// Why a receiver refused a signed message: it takes only those signed by a
// key pinned there, and ours is not (Netsend.exe /key tells which ours is).
std::u16string OnlySignedReason();

// The end of a way's reason that quotes the platform's error code: the
// tail both programs write.
using unicode::ErrorCodeTail;
// A way's failure as the person reads it: the reason, the code's tail, the
// full stop.
TransportOutcome FailedOutcome(Failure failure, std::u16string_view reason, std::uint32_t error = 0,
                               std::u16string_view errorWords = {});

// A platform error code to a failure, for the codes a remote call gives.
Failure FailureForSystemError(std::uint32_t error);

// A way of delivery cut short by a failure caught at a barrier (an
// exception that would otherwise have ended the process without a word):
// the "other" failure, saying why as far as memory allows.
TransportOutcome InterruptedOutcome(bool outOfMemory) noexcept;

}  // namespace netsend
