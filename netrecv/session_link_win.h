// The platform's side of the session hub (netrecv/core/session_hub.h): a
// loopback UDP socket of this session's own, on which a session hears its
// holder; the holder hears its sessions on the port itself. Its readiness
// and its timer come to the control window, like the port's socket.
//
// Who is behind a loopback source: the owner of that UDP port in the
// platform's table must be a Netrecv.exe of another session of this host.
// The table holds only this host's sockets, and no other host can send from
// a loopback address; so a program of a session of this host can pass for
// a receiver only by being run as Netrecv.exe. On Windows every row names
// its owner (process 0, the idle process, holds no socket). Under Wine a
// row names its owner only for the processes of the same wineserver, and 0
// for every other's (measured with two prefixes in one network namespace):
// there an owner 0 is taken as another session's, and the check sees only
// that the port is open on this host.
//
// A Netsend of this session that finds the port another's asks this
// socket for the relay (ipmsg/relay.h), naming the port; it is granted as
// on the port, to Netsend.exe of this user and session only, and only for
// this receiver's port while a holder answers, which passes on the
// acknowledgements (session_hub.h); else it is refused at once.
#pragma once

#include "win/winsock_owners_win.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "netrecv/core/joined_session.h"
#include "netrecv/core/session_hub.h"
#include "netrecv/receiver_socket_win.h"

namespace netrecv {

inline constexpr UINT LinkMessage = WM_APP + 11;
inline constexpr UINT_PTR LinkTimer = 11;

class SessionLink {
public:
    SessionLink(std::uint16_t port, HWND window, std::string name);
    // The holder's side, which the port's datagrams go through.
    SessionHub& Hub() { return hub_; }
    bool Holds() const { return hub_.IsHolder(); }

    // The port is ours now.
    void Held();
    // The port is another's: join it. True once a receiver of another
    // session has answered as the port's holder.
    bool Join();
    // A session's datagram on the port, checked before the hub takes a join.
    HubStep FromSession(std::string_view bytes, const ipmsg::Endpoint& from);
    // Every datagram waiting on this session's socket, as the hub takes it;
    // a checked relay request of this session's Netsend to `relayAsked`.
    void ReadAll(const std::function<void(HubStep)>& carry,
                 const std::function<void(const ipmsg::Endpoint&)>& relayAsked);
    // Whether this session's receiver relays to a Netsend of its own.
    HubStep WantAnswers(bool wants) { return hub_.IsHolder() ? HubStep{} : joined_.WantAnswers(wants); }
    // What is due on this side now, and what goes when the receiver ends.
    HubStep Due();
    HubStep Leave() const;
    std::optional<HubSend> Kept(std::uint64_t number, const std::vector<Action>& actions, bool journalled) const {
        return joined_.Kept(number, actions, journalled);
    }
    // From the port's socket while we hold it, else from our own.
    void Send(const std::vector<HubSend>& sends, const ReceiverSocket& port) const;
    void ArmTimer() const;
    // What the holder's journal says of the sessions: "" when every
    // session of the host that has a user runs a receiver, or when the
    // platform cannot list them (Wine's wtsapi32 is a stub).
    std::u16string SessionsWithout() const;

private:
    void SendFromOwn(const HubSend& send) const;

    std::uint16_t port_;
    HWND window_;
    SessionHub hub_;
    JoinedSession joined_;
    UniqueSocket socket_;
    bool started_ = false;
    bool holderChecked_ = false;  // the port's present holder is a receiver of another session
    bool heardHolder_ = false;    // since this session last joined
};

}  // namespace netrecv
