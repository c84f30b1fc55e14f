// Netsend and Netrecv on one PC. Netrecv holds the IP Messenger port, so
// Netsend sends from a port of the system's choosing; receivers that answer
// to the port (iptux) then send their acknowledgements to Netrecv. Netrecv
// passes every acknowledgement on to the Netsend posts that asked for them,
// each wrapped with the address and port it came from. Netsend still sends
// every copy itself and keeps its own bounds: a receiver that ends, or never
// answers the request, costs it only the answers that go to the port.
//
//   request (post -> 127.0.0.1:<port>)    RelayRequest
//   granted (Netrecv -> the post)          RelayGranted
//   an answer passed on                    RelayAnswer, 4 bytes of address and
//                                          2 of port (network order), the datagram
//
// Netrecv grants it only to a loopback source that is Netsend.exe of its own
// user and session (win/relay_owner_win.h); Netsend takes the answers only
// from 127.0.0.1:<port>, once it has found its own user's Netrecv holding that
// port. On a terminal server, in a session whose Netrecv joined the port's
// holder (netrecv/core/session_hub.h), Netsend asks that Netrecv at its own
// loopback socket, found the same way (a Netrecv.exe of this user and
// session owns it), and takes the answers only from there; the holder
// passes the answers to that Netrecv. There the request names the port, as
// the socket does not, and a Netrecv that cannot grant it says so at once:
//
//   request (post -> the session's socket) RelayRequest, 2 bytes of port
//   refused (Netrecv -> the post)          RelayRefused: not its port, not joined
//                                          to a holder, or not a Netsend it trusts
//
// A grant lasts RelayGrantSeconds; the post asks again well before.
//
// A Netsend courier whose group's window still counts read receipts on the
// port grants the same relay to the next send's courier (a Netsend.exe of
// its user and session), passing on all that comes to the port but its own
// receipts; while its burst still runs it refuses, and the asker waits.
// The asker's post says when it ends, and the counting courier, its window
// closed, keeps the port until no such post is left (at most
// RelayGrantSeconds), so that an acknowledgement coming to the port for a
// send still under way is not lost with it:
//
//   done (post -> the counting courier)     RelayDone
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "ipmsg/parse.h"

namespace ipmsg {

inline constexpr std::string_view RelayRequest{"Netrecv:relay?", 14};
inline constexpr std::string_view RelayGranted{"Netrecv:relay!", 14};
inline constexpr std::string_view RelayAnswer{"Netrecv:answer", 14};
inline constexpr std::string_view RelayRefused{"Netrecv:relay-", 14};
inline constexpr std::string_view RelayDone{"Netrecv:relay.", 14};
inline constexpr std::uint64_t RelayGrantSeconds = 120;
inline constexpr std::uint64_t RelayRenewSeconds = 30;
inline constexpr std::size_t MaxRelayPosts = 16;

std::string WrapRelayed(const Endpoint& from, std::string_view datagram);

// The request to a session's socket, and the port it names (none for anything else).
std::string SessionRelayRequest(std::uint16_t port);
std::optional<std::uint16_t> SessionRelayPort(std::string_view bytes);

struct Relayed {
    Endpoint from;
    std::string_view datagram;
};
// What RelayAnswer wraps, or none for anything else.
std::optional<Relayed> UnwrapRelayed(std::string_view bytes);

// The posts a holder of the port passes answers on to: at most
// MaxRelayPosts, each for RelayGrantSeconds after its last request, on a
// clock that does not go back.
class RelayGrants {
public:
    // Granted or renewed; false when the table is full of live grants.
    bool Grant(const Endpoint& post, std::uint64_t nowSeconds);
    // The posts whose grant is live; the lapsed go.
    const std::vector<Endpoint>& Live(std::uint64_t nowSeconds);
    bool AnyLive(std::uint64_t nowSeconds) const;
    // The post needs no more answers.
    void Release(const Endpoint& post);
    // The posts kept, a lapsed one among them until Grant or Live lets it go.
    std::size_t Size() const { return posts_.size(); }

private:
    struct Post {
        Endpoint at;
        std::uint64_t grantedSeconds = 0;
    };
    std::vector<Post> posts_;
    std::vector<Endpoint> live_;
};

}  // namespace ipmsg
