// Every session of a terminal server sees every message. One UDP port per
// address: the first session's receiver holds it (the holder), the
// receivers of the other sessions join it over loopback (the sessions), and
// the holder passes every new message on to each of them. Duplicates are
// decided by the holder; each session shows and journals what it is passed
// for its own user and says when it has kept it; the holder acknowledges a
// copy once every session has kept the message (or AckWaitMs is over), and
// the acknowledgement says in how many sessions it is shown
// (ipmsg/session_count.h).
//
//   join   (session -> 127.0.0.1:<port>)  JoinTag, the session's name; every JoinEveryMs
//   held   (holder -> the session)         HeldTag: the answer to each join
//   pass   (holder -> the session)         PassTag, 8 bytes of number, 4 of address and
//                                          2 of port (network order), the datagram
//   kept   (session -> holder)             KeptTag, the pass's 8 bytes of number, 1 byte:
//                                          1 shown there, 0 journalled but not shown
//   leave  (either way)                    LeaveTag: the holder's session ends, take
//                                          the port now; or a session goes
//   want   (session -> holder)             WantTag: with each join while the session's
//                                          receiver relays to a Netsend of its own
//   answer (holder -> the session)         AnswerTag, 4 bytes of address and 2 of port
//                                          (network order), an IPMSG_RECVMSG
//
// A Netsend in a session that does not hold the port sends from a port of
// its own, and receivers that answer to the port (iptux) answer the
// holder. Its own session's receiver grants it the relay (ipmsg/relay.h)
// and asks the holder for what comes to the port; the holder passes each
// acknowledgement (IPMSG_RECVMSG) on to the sessions that asked within
// WantForMs, and each gives it only to the Netsend posts it granted. Only
// acknowledgements: the holder sends no message, so none of them is its
// own, while the rest that comes to the port (entries, read receipts'
// answers) is for the holder itself. Bounded: MaxAnswerBytes a datagram,
// MaxAnswersEverySecond passed on a second to all sessions together.
//
// A session that hears no held for HolderSilentMs (the holder crashed), or
// hears the holder leave, takes the port itself: within 2 s, not the bind's
// 30 s retry. Every session keeps the duplicate keys of what it was passed,
// so a resend that reaches the new holder is a copy there too. A new holder
// waits NewHolderWaitMs before its first acknowledgements, so the sessions
// that join it after the take-over get what came meanwhile.
//
// The holder's side is SessionHub, below; a session's is JoinedSession
// (joined_session.h). No socket and no clock: the platform hands in
// datagrams with the time, checks who is behind a join's source before the
// hub takes it, and sends what comes back. Bounded: MaxSessions sessions,
// MaxPassing messages in flight, MaxRecentCounts counts remembered for
// later copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipmsg/ipmsg.h"

namespace netrecv {

inline constexpr std::string_view JoinTag{"Netrecv:join", 12};
inline constexpr std::string_view HeldTag{"Netrecv:held", 12};
inline constexpr std::string_view PassTag{"Netrecv:pass", 12};
inline constexpr std::string_view KeptTag{"Netrecv:kept", 12};
inline constexpr std::string_view LeaveTag{"Netrecv:left", 12};
inline constexpr std::string_view WantTag{"Netrecv:want", 12};
inline constexpr std::string_view AnswerTag{"Netrecv:answ", 12};

inline constexpr std::size_t MaxSessions = 128;
inline constexpr std::size_t MaxPassing = 64;
inline constexpr std::size_t MaxRecentCounts = 256;
inline constexpr std::size_t MaxSessionNameBytes = 160;
inline constexpr std::uint64_t JoinEveryMs = 300;
inline constexpr std::uint64_t HolderSilentMs = 1200;
inline constexpr std::uint64_t SessionSilentMs = 3000;
inline constexpr std::uint64_t PassAgainMs = 150;
inline constexpr std::uint64_t AckWaitMs = 500;
inline constexpr std::uint64_t PassForMs = 10000;
inline constexpr std::uint64_t NewHolderWaitMs = 1000;
inline constexpr std::uint64_t TakeOverEveryMs = 100;
inline constexpr std::uint64_t WantForMs = 1000;
inline constexpr std::size_t MaxAnswerBytes = 2048;
inline constexpr std::size_t MaxAnswersEverySecond = 2048;

struct HubSend {
    std::string bytes;
    ipmsg::Endpoint to;
};

// What one step of the hub asks of the platform: datagrams to send, lines
// for the journal, a message passed on to show here, whether to take the port.
struct HubStep {
    std::vector<HubSend> sends;
    std::vector<std::u16string> notes;
    struct Passed {
        std::uint64_t number = 0;
        ipmsg::Endpoint from;
        std::string datagram;
    };
    std::optional<Passed> passed;
    // An acknowledgement the holder passed on, for this session's Netsend posts.
    struct Answer {
        ipmsg::Endpoint from;
        std::string datagram;
    };
    std::optional<Answer> answer;
    bool takePort = false;
};

bool IsHubDatagram(std::string_view bytes);
inline constexpr std::size_t HubTagBytes = 12;
// The big-endian number of `count` bytes, written and read.
void PutHubNumber(std::string& bytes, std::uint64_t value, int count);
std::uint64_t HubNumber(std::string_view bytes, std::size_t at, int count);
// The duplicate key a message's copies share (netrecv/core/duplicates.h);
// none for a datagram that is no message.
std::optional<std::uint64_t> MessageKey(std::string_view datagram, const ipmsg::Endpoint& from);

// The port's holder: its sessions, and the messages passed on to them.
class SessionHub {
public:
    // `tookOver`: from a holder that went; its sessions are about to join.
    void Hold(std::uint64_t tickMs, bool tookOver);
    // The port is another's now (a bind failed): nothing is passed on.
    void Stop();
    bool IsHolder() const { return holder_; }
    // A join from a source the hub has not taken yet: the platform checks
    // who is behind it first.
    bool NeedsCheck(std::string_view bytes, const ipmsg::Endpoint& from) const;
    // A session's datagram (a loopback source). `checked`: the platform
    // found another session's receiver behind that source.
    HubStep TakeFromSession(std::string_view bytes, const ipmsg::Endpoint& from, bool checked, std::uint64_t tickMs);
    // A message the holder kept as new, with its acknowledgement if the
    // sender asked for one and it was journalled.
    HubStep PassOn(std::uint64_t key, std::string_view datagram, const ipmsg::Endpoint& from,
                   std::optional<HubSend> acknowledgement, std::uint64_t tickMs);
    // Another copy of a message taken before, and its acknowledgement. One
    // whose count is not known here (it came before a take-over, or before
    // the sessions joined) is passed on again: a session that has it says
    // kept without showing it twice.
    HubStep Copy(std::uint64_t key, std::string_view datagram, const ipmsg::Endpoint& from, HubSend acknowledgement,
                 std::uint64_t tickMs);
    // A datagram that came to the port: an acknowledgement goes on to the
    // sessions that want them.
    HubStep PassAnswer(std::string_view datagram, const ipmsg::Endpoint& from, std::uint64_t tickMs);
    // Whether an acknowledgement of this message has to go through the hub.
    bool Concerns(std::uint64_t key, std::uint64_t tickMs) const;
    std::size_t Sessions() const { return sessions_.size(); }

    HubStep Due(std::uint64_t tickMs);
    std::optional<std::uint64_t> NextWake() const;
    // The holder's session ends: its sessions take the port.
    HubStep Leave() const;

private:
    struct Session {
        ipmsg::Endpoint at;
        std::string name;
        std::uint64_t heardMs;
        std::uint64_t wantsUntilMs = 0;  // answers go to it until then
    };
    struct Passing {
        std::uint64_t key;
        std::uint64_t number;
        std::string pass;  // the pass datagram
        std::vector<ipmsg::Endpoint> waiting;  // sessions that have not said kept
        std::uint32_t kept = 0;
        bool counted = false;  // sessions were there: the acknowledgement says how many showed it
        std::vector<HubSend> acknowledgements;
        bool answered = false;
        std::uint64_t answerMs, againMs, endMs;
    };
    struct RecentCount {
        std::uint64_t key;
        std::uint32_t sessions;
    };
    void Answer(Passing& passing, HubStep& step);
    void Forget(const ipmsg::Endpoint& session);
    std::uint32_t RecentSessions(std::uint64_t key) const;

    bool holder_ = false;
    std::uint64_t joinsUntilMs_ = 0;  // after a take-over: acknowledgements wait for the sessions' joins
    std::vector<Session> sessions_;
    std::deque<Passing> passing_;
    std::deque<RecentCount> recent_;
    std::uint64_t nextNumber_ = 1;
    std::uint64_t answerSecond_ = 0;
    std::size_t answersThisSecond_ = 0;
};

}  // namespace netrecv
