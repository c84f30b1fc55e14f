// A session's side of the hub (session_hub.h): it joins the port's holder
// over loopback every JoinEveryMs, shows what the holder passes on and says
// when it has kept it, and takes the port itself once the holder has been
// silent for HolderSilentMs or has said it leaves. While its receiver
// relays to a Netsend of this session, it asks the holder for the
// acknowledgements that come to the port, at once and with every join.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netrecv/core/receiver.h"
#include "netrecv/core/session_hub.h"

namespace netrecv {

class JoinedSession {
public:
    explicit JoinedSession(std::uint16_t port) : port_(port) {}
    void SetName(std::string name) { name_ = std::move(name); }

    // The port is another receiver's: join it, from now on.
    void Join(std::uint64_t tickMs);
    // A datagram on the session's own socket; only the holder's port on
    // loopback is heard.
    HubStep TakeFromHolder(std::string_view bytes, const ipmsg::Endpoint& from, std::uint64_t tickMs);
    // The answer to a pass, from what this session's receiver did with the
    // message (Receiver::TakePassed): kept and shown here, or already here;
    // kept but not shown (refused here, or too many unread); none while the
    // journal line that would promise it is unwritten.
    std::optional<HubSend> Kept(std::uint64_t number, const std::vector<Action>& actions, bool journalled) const;
    // Whether this session's receiver has a live relay grant
    // (Receiver::Relays); the first ask goes at once.
    HubStep WantAnswers(bool wants);
    HubStep Due(std::uint64_t tickMs);
    std::optional<std::uint64_t> NextWake() const;
    // This session's receiver ends: the holder forgets it.
    HubStep Leave() const;

private:
    std::uint16_t port_;
    std::string name_;
    std::uint64_t joinedMs_ = 0;
    std::uint64_t holderHeardMs_ = 0;
    bool holderHeard_ = false;
    bool holderLeft_ = false;
    std::uint64_t lastTakeOverMs_ = 0;
    bool wantsAnswers_ = false;
};

}  // namespace netrecv
