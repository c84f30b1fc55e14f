// The holder's acknowledgement of a message while sessions are joined: the
// receiver's actions go as ever, but for the acknowledgement, which waits
// in the hub until the sessions have kept the message (session_hub.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "netrecv/core/receiver.h"
#include "netrecv/core/session_hub.h"

namespace netrecv {

struct HeldAcknowledgement {
    std::vector<Action> actions;  // to carry out now
    std::optional<std::uint64_t> key;  // a message the hub is concerned with
    bool fresh = false;                // new here, not a copy
    std::optional<HubSend> acknowledgement;
};

// From the receiver's actions for a datagram from the network.
HeldAcknowledgement HoldAcknowledgement(const SessionHub& hub, std::vector<Action> actions, std::string_view datagram,
                                        const ipmsg::Endpoint& from, std::uint64_t tickMs);
// Once the actions are carried out: `journalled` says whether the journal
// line was written (an acknowledgement promises that).
HubStep ReleaseAcknowledgement(SessionHub& hub, HeldAcknowledgement held, bool journalled, std::string_view datagram,
                               const ipmsg::Endpoint& from, std::uint64_t tickMs);

}  // namespace netrecv
