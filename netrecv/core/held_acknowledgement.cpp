#include "netrecv/core/held_acknowledgement.h"

namespace netrecv {

HeldAcknowledgement HoldAcknowledgement(const SessionHub& hub, std::vector<Action> actions, std::string_view datagram,
                                        const ipmsg::Endpoint& from, std::uint64_t tickMs) {
    HeldAcknowledgement held;
    const auto key = hub.IsHolder() ? MessageKey(datagram, from) : std::nullopt;
    if (key && hub.Concerns(*key, tickMs)) {
        held.key = key;
        for (Action& action : actions) {
            if (action.kind == Action::Kind::DuplicateKey) held.fresh = true;
            // A message's only datagram out is its acknowledgement.
            if (action.kind == Action::Kind::Send && !held.acknowledgement) {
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
        if (!journalled) held.acknowledgement.reset();
        return hub.PassOn(*held.key, datagram, from, std::move(held.acknowledgement), tickMs);
    }
    if (!held.acknowledgement) return {};
    return hub.Copy(*held.key, datagram, from, std::move(*held.acknowledgement), tickMs);
}

}  // namespace netrecv
