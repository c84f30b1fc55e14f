/*
 * Links the receivers of one host's sessions over loopback UDP: the one that has the port acts
 * through hub_, the others through joined_. Held and Join switch between the two roles and set the
 * timer for the active one. ReadAll serves the joined role, taking datagrams from the port's
 * holder once its process has been checked and answering relay requests from local programs;
 * FromSession feeds the hub. Work to do comes back as a HubStep or through the callbacks, for the
 * caller to carry out.
 */
#include "netrecv/session_link_win.h"

#include <wtsapi32.h>

#include "ipmsg/parse.h"
#include "ipmsg/relay.h"
#include "win/relay_owner_win.h"
#include "unicode/decimal.h"
#include "win/owners_win.h"
#include "win/process_image_win.h"
#include "win/process_user_win.h"
#include "win/udp_port_owner_win.h"
#include "win/wts_owners_win.h"

namespace netrecv {

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;

// The port's owner must run Netrecv.exe in a session other than ours; a session that cannot be
// learned counts as no.
bool ReceiverOfAnotherSession(std::uint16_t port) {
    const std::optional<DWORD> owner = UdpPortOwner(port);
    if (!owner) return false;
    if (*owner == 0) return true;
    if (lstrcmpiW(ProcessProgramName(*owner).c_str(), L"Netrecv.exe") != 0) return false;
    const std::optional<std::uint32_t> theirs = SessionOf(*owner), ours = SessionOf(GetCurrentProcessId());
    return theirs && ours && *theirs != *ours;
}

}  // namespace

// Port 0 on loopback lets the system choose a port that only this host can reach. If a step fails
// socket_ stays empty, and ReadAll and SendFromOwn then do nothing.
SessionLink::SessionLink(std::uint16_t port, HWND window, std::string name)
    : port_(port), window_(window), joined_(port) {
    joined_.SetName(std::move(name));
    UniqueSocket socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(Loopback);
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        WSAAsyncSelect(socket.get(), window, LinkMessage, FD_READ) != 0) {
        return;
    }
    socket_ = std::move(socket);
}

void SessionLink::Held() {
    if (hub_.IsHolder()) return;
    // heardHolder_ is read here before it is cleared below: it tells the hub whether this session
    // had heard another holder before taking the port.
    hub_.Hold(GetTickCount64(), started_ && heardHolder_);
    started_ = true;
    holderChecked_ = false;
    heardHolder_ = false;
    ArmTimer();
}

// Can be called again while already joined: that only sets the timer anew and returns whether the
// holder has been heard. A fresh join clears the flag and so returns false.
bool SessionLink::Join() {
    if (!started_ || hub_.IsHolder()) {
        hub_.Stop();
        joined_.Join(GetTickCount64());
        holderChecked_ = false;
        heardHolder_ = false;
    }
    started_ = true;
    ArmTimer();
    return heardHolder_;
}

HubStep SessionLink::FromSession(std::string_view bytes, const ipmsg::Endpoint& from) {
    const bool checked = hub_.NeedsCheck(bytes, from) && ReceiverOfAnotherSession(from.port);
    return hub_.TakeFromSession(bytes, from, checked, GetTickCount64());
}

void SessionLink::ReadAll(const std::function<void(HubStep)>& carry,
                          const std::function<void(const ipmsg::Endpoint&)>& relayAsked) {
    std::string buffer(ipmsg::ReadBufferBytes, '\0');
    for (int batch = 0; batch < 256 && socket_; ++batch) {
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int got = recvfrom(socket_.get(), buffer.data(), static_cast<int>(buffer.size()), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) return;
            continue;
        }
        const ipmsg::Endpoint source{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
        // While this session holds the port, datagrams here are read and dropped; the hub takes
        // its input through FromSession.
        if (hub_.IsHolder()) continue;
        // The holder sends from the port itself, so a datagram from elsewhere can only be a relay
        // request. One for a different port, one that comes before a holder was heard, or one that
        // MayRelay turns down gets a refusal.
        if (source != ipmsg::Endpoint{Loopback, port_}) {
            const std::optional<std::uint16_t> asked = ipmsg::SessionRelayPort(bytes);
            if (!asked || (source.address >> 24) != 127) continue;
            if (*asked == port_ && heardHolder_ && MayRelay(source)) {
                relayAsked(source);
            } else {
                SendFromOwn({std::string(ipmsg::RelayRefused), source});
            }
            continue;
        }
        if (!holderChecked_) {
            // Checked once and then remembered until a leave message, Held or a fresh Join clears
            // it. Datagrams that come while the check fails are dropped.
            holderChecked_ = ReceiverOfAnotherSession(port_);
            if (!holderChecked_) continue;
        }
        if (!heardHolder_) {
            heardHolder_ = true;
            HubStep joined;
            joined.notes.push_back(u"порт UDP " + unicode::DecimalText(port_) +
                                   u" держит Netrecv другого сеанса: сообщения приходят через него");
            carry(std::move(joined));
        }
        // The port may pass to another process after this, so the next datagram from it is checked
        // anew.
        if (bytes == LeaveTag) holderChecked_ = false;
        carry(joined_.TakeFromHolder(bytes, source, GetTickCount64()));
    }
}

void SessionLink::Send(const std::vector<HubSend>& sends, const ReceiverSocket& port) const {
    for (const HubSend& send : sends) {
        // Sent from the port because a joined session's ReadAll takes only that source as the
        // holder.
        if (hub_.IsHolder()) {
            port.Send(send.to, send.bytes);
        } else {
            SendFromOwn(send);
        }
    }
}

void SessionLink::SendFromOwn(const HubSend& send) const {
    if (!socket_) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(send.to.port);
    address.sin_addr.s_addr = htonl(send.to.address);
    sendto(socket_.get(), send.bytes.data(), static_cast<int>(send.bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

HubStep SessionLink::Due() { return hub_.IsHolder() ? hub_.Due(GetTickCount64()) : joined_.Due(GetTickCount64()); }

HubStep SessionLink::Leave() const { return hub_.IsHolder() ? hub_.Leave() : joined_.Leave(); }

void SessionLink::ArmTimer() const {
    const auto wake = hub_.IsHolder() ? hub_.NextWake() : joined_.NextWake();
    if (!wake) {
        KillTimer(window_, LinkTimer);
        return;
    }
    const std::uint64_t now = GetTickCount64();
    // With a wake at 5000 and now at 4200 the timer is set to 800 ms; a wake already due gives 1.
    // The same timer id replaces the earlier setting.
    SetTimer(window_, LinkTimer, static_cast<UINT>(*wake > now ? *wake - now : 1), nullptr);
}

std::u16string SessionLink::SessionsWithout() const {
    WTS_SESSION_INFOW* sessions = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) return {};
    const UniqueWtsMemory owned(sessions);
    std::size_t withUser = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (sessions[i].State != WTSActive && sessions[i].State != WTSDisconnected) continue;
        LPWSTR user = nullptr;
        DWORD bytes = 0;
        if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, sessions[i].SessionId, WTSUserName, &user, &bytes)) {
            continue;
        }
        const UniqueWtsMemory name(user);
        if (user[0] != L'\0') ++withUser;
    }
    // Adds this session to those the hub counts. With 3 sessions that have a user and Sessions()
    // at 1 there are 2 receivers, so the notice is given; at 2 there are 3, and the result is
    // empty.
    const std::size_t receivers = hub_.Sessions() + 1;
    if (withUser <= receivers) return {};
    return u"сеансов с пользователем на этом компьютере — " + unicode::DecimalText(withUser) + u", Netrecv работает в " +
           unicode::DecimalText(receivers) + u": в остальных сообщений не видно (установка запускает его в каждом)";
}

}  // namespace netrecv
