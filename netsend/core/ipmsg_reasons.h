// Why a message by IP Messenger went unconfirmed, as the boxes say it: the
// recipient's name not found, the exchange's own end, the port held by
// another copy of the tool, the post that could not start. The platform's
// words for an error code come from the caller (see ErrorCodeTail in
// outcome.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "netsend/core/ipmsg_exchanges.h"
#include "netsend/core/outcome.h"

namespace netsend {

// A delivery's outcome from its exchange's. `answersReachUs`: the post
// sends from the port receivers answer to, or our receiver passes on what
// comes there; without, an answer may have gone to the program holding it.
// `errorWords` are the platform's for `exchange.error`.
TransportOutcome IpmsgOutcome(const ExchangeOutcome& exchange, std::uint32_t timeoutMs, std::uint16_t port,
                              bool answersReachUs, std::u16string_view errorWords);

// An older copy of the tool held the port past PortWaitMs.
TransportOutcome PortHeldByOtherCopy(std::uint16_t port, std::uint32_t portWaitMs);

// The name service's error for the recipient's name, with its words; and
// what a lookup that did not answer within NameLookupBoundMs ends as.
TransportOutcome NameLookupFailed(std::uint32_t error, std::u16string_view errorWords);
TransportOutcome NameLookupTimedOut();

// What the post could not do as it started, which every letter it was
// given ends with; `errorWords` are the platform's for `error` (0: none).
enum class PostStart { Network, Thread, Socket, Port, AnswerWait };
TransportOutcome PostStartFailure(PostStart step, std::uint32_t error, std::u16string_view errorWords);

}  // namespace netsend
