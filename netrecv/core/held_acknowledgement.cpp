/*
 * Splits the handling of one datagram in two, so that its acknowledgement reaches the hub only
 * after the journal has been tried. HoldAcknowledgement runs first, the caller carries out the
 * actions it leaves, and ReleaseAcknowledgement then takes the same datagram and sender with the
 * held result.
 */
#include "netrecv/core/held_acknowledgement.h"

namespace netrecv {

namespace {
bool IsAcknowledgement(std::string_view bytes) {
    const auto datagram = ipmsg::ParseDatagram(bytes);
    return datagram && datagram->Mode() == ipmsg::RecvMsg;
}
}  // namespace

HeldAcknowledgement HoldAcknowledgement(const SessionHub& hub, std::vector<Action> actions, std::string_view datagram,
                                        const ipmsg::Endpoint& from, std::uint64_t tickMs) {
    HeldAcknowledgement held;
    // Without a key the actions pass through unchanged, acknowledgement included, and the release
    // step does nothing.
    const auto key = hub.IsHolder() ? MessageKey(datagram, from) : std::nullopt;
    if (key && hub.Concerns(*key, tickMs)) {
        held.key = key;
        for (Action& action : actions) {
            // Its journal line keeps a message new here; a copy has none.
            if (action.keeps != 0) held.fresh = true;
            // The acknowledgement waits; what else goes out (files released) goes now.
            if (action.kind == Action::Kind::Send && !held.acknowledgement && IsAcknowledgement(action.bytes)) {
                // Only the first acknowledgement is taken out. Its bytes are moved away, so the
                // action must not also reach the list below.
                held.acknowledgement = HubSend{std::move(action.bytes), action.to};
                continue;
            }
            held.actions.push_back(std::move(action));
        }
    } else {
        held.actions = std::move(actions);
    }
    return held;
}

HubStep ReleaseAcknowledgement(SessionHub& hub, HeldAcknowledgement held, bool journalled, std::string_view datagram,
                               const ipmsg::Endpoint& from, std::uint64_t tickMs) {
    if (!held.key) return {};
    if (held.fresh) {
        // An unwritten line withdraws the acknowledgement, but the message itself is still passed
        // on.
        if (!journalled) held.acknowledgement.reset();
        return hub.PassOn(*held.key, datagram, from, std::move(held.acknowledgement), tickMs);
    }
    // A copy that drew no acknowledgement gives the hub nothing to do.
    if (!held.acknowledgement) return {};
    return hub.Copy(*held.key, datagram, from, std::move(*held.acknowledgement), tickMs);
}

}  // namespace netrecv
