// IP Messenger over Winsock. Receivers such as iptux answer to port 2425 of
// the sender rather than to the port the message came from, so the tool
// sends from that port itself. Copies of the tool that run at once (a group
// send starts one per recipient) take turns with it, through a mutex named
// after the port; a port held by some other program (a messenger running on
// this PC) leaves the tool on a port of the system's choosing, where only
// receivers that answer to the source port reach it.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <ctime>

#include "netsend/ipmsg.h"
#include "netsend/platform_win.h"
#include "netsend/text.h"
#include "netsend/transports_win.h"

#ifndef SIO_UDP_CONNRESET
// Guarded because not every Windows toolchain's headers carry this control code; where they do,
// theirs is used.
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace netsend {

namespace {

// A name lookup asks DNS and NetBIOS, neither of which has a bound we set.
constexpr DWORD NameLookupBoundMs = 5000;

// `error` alone tells success: 0 means `address` may be used, anything else is the Winsock code of
// the failed lookup.
struct Lookup {
    std::uint32_t error = 0;
    std::uint32_t address = 0;  // host order
};

Lookup LookUp(const std::u16string& name) {
    Lookup lookup;
    const std::wstring wide = Wide(name);
    IN_ADDR literal{};
    if (InetPtonW(AF_INET, wide.c_str(), &literal) == 1) {
        lookup.address = ntohl(literal.s_addr);
        return lookup;
    }
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    ADDRINFOW* found = nullptr;
    // GetAddrInfoW returns its code directly, and on failure there is no list to free, hence the
    // return ahead of FreeAddrInfoW.
    if (const int error = GetAddrInfoW(wide.c_str(), nullptr, &hints, &found); error != 0) {
        lookup.error = static_cast<std::uint32_t>(error);
        return lookup;
    }
    for (const ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            lookup.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    FreeAddrInfoW(found);
    // A lookup that succeeds without a usable IPv4 entry becomes WSANO_DATA, which
    // DeliverByIpmsgHere counts as a name not found.
    if (lookup.address == 0) lookup.error = WSANO_DATA;
    return lookup;
}

// Sends to one fixed peer but receives from anybody, giving the sender in `from` so that the
// exchange can tell whose datagram it was. The socket is borrowed: the Socket that owns it must
// outlive the channel.
class WinsockChannel final : public ipmsg::Channel {
public:
    WinsockChannel(SOCKET socket, const ipmsg::Endpoint& peer) : socket_(socket) {
        peer_.sin_family = AF_INET;
        // Endpoint is in host order, sockaddr_in in network order. Port 2425 is 0x0979, so it must
        // lie in memory as 09 79, which on Windows' little-endian machines takes the swap.
        peer_.sin_addr.s_addr = htonl(peer.address);
        peer_.sin_port = htons(peer.port);
    }

    // Returns 0 or the Winsock error. A 0 says only that the system took the datagram; arrival is
    // known from an answer alone.
    std::uint32_t Send(std::string_view datagram) override {
        const int sent = sendto(socket_, datagram.data(), static_cast<int>(datagram.size()), 0,
                                reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
        if (sent == SOCKET_ERROR) return static_cast<std::uint32_t>(WSAGetLastError());
        return 0;
    }

    // `error` is set only with Wait::Failed. Timeout may come before `waitMs` has passed, after a
    // connection reset, so elapsed time is to be read from NowMs and not inferred from a Timeout.
    Wait Receive(std::string& datagram, bool& truncated, ipmsg::Endpoint& from, std::uint32_t waitMs,
                 std::uint32_t& error) override {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        // timeval counts seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
        timeval wait{static_cast<long>(waitMs / 1000), static_cast<long>((waitMs % 1000) * 1000)};
        // The socket is a blocking one, so select is what bounds the wait; recvfrom alone could
        // sit for ever. Winsock ignores the first argument.
        const int ready = select(0, &readable, nullptr, nullptr, &wait);
        if (ready == SOCKET_ERROR) {
            error = static_cast<std::uint32_t>(WSAGetLastError());
            return Wait::Failed;
        }
        if (ready == 0) return Wait::Timeout;

        // One byte more than the limit makes an oversized datagram visible: one of exactly
        // MaxDatagramBytes + 1 fills the buffer and is marked by the size check below, and a
        // longer one fails with WSAEMSGSIZE.
        datagram.resize(ipmsg::MaxDatagramBytes + 1);
        sockaddr_in sender{};
        int senderSize = sizeof sender;
        const int got = recvfrom(socket_, datagram.data(), static_cast<int>(datagram.size()), 0,
                                 reinterpret_cast<sockaddr*>(&sender), &senderSize);
        truncated = false;
        if (got == SOCKET_ERROR) {
            const int failure = WSAGetLastError();
            if (failure == WSAEMSGSIZE) {
                // Winsock has put the first part of the datagram in the buffer, so this still
                // counts as a datagram received, at full buffer size and marked as cut.
                truncated = true;
            } else if (failure == WSAECONNRESET) {
                // An ICMP "port unreachable" for an earlier copy: nobody
                // listens there yet, which the wait itself will tell.
                return Wait::Timeout;
            } else {
                error = static_cast<std::uint32_t>(failure);
                return Wait::Failed;
            }
        } else {
            // An empty UDP datagram is legal: `got` is then 0 and the caller gets an empty string
            // with Wait::Datagram, not a timeout.
            datagram.resize(static_cast<std::size_t>(got));
            truncated = datagram.size() > ipmsg::MaxDatagramBytes;
        }
        from.address = ntohl(sender.sin_addr.s_addr);
        from.port = ntohs(sender.sin_port);
        return Wait::Datagram;
    }

    // Milliseconds since the system started: setting the PC's clock does not move them, so waits
    // measured by them stay right.
    std::uint64_t NowMs() override { return GetTickCount64(); }

private:
    SOCKET socket_;
    sockaddr_in peer_{};
};

// Owns the handle, so each early return in DeliverByIpmsgHere closes it. Opening may fail: the
// caller checks get() against INVALID_SOCKET before using it.
class Socket {
public:
    Socket() : socket_(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {}
    ~Socket() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return socket_; }

private:
    SOCKET socket_;
};

// One process's turn with the port, held through a named mutex; port 2425 gives
// "Local\Netsend.IpmsgPort.2425", shared within one logon session. A mutex belongs to the thread
// that waited for it, so Take and Release must run on the same thread.
class PortTurn {
public:
    explicit PortTurn(std::uint16_t port) {
        const std::wstring name = L"Local\\Netsend.IpmsgPort." + std::to_wstring(port);
        // Created unowned (FALSE), so the copy that makes the mutex has to go through Take like
        // the ones that merely open it.
        mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
    }
    ~PortTurn() {
        Release();
        if (mutex_ != nullptr) CloseHandle(mutex_);
    }
    PortTurn(const PortTurn&) = delete;
    PortTurn& operator=(const PortTurn&) = delete;

    // An abandoned mutex (a copy that was killed) is ours all the same.
    bool Take(DWORD boundMs) {
        // Without a mutex the send goes on and leaves it to bind whether the port is free. `held_`
        // stays false, so Release has nothing to give back.
        if (mutex_ == nullptr) return true;
        const DWORD waited = WaitForSingleObject(mutex_, boundMs);
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        return held_;
    }
    // May be called twice: DeliverByIpmsgHere releases early when the port is taken, and the
    // destructor calls it again.
    void Release() {
        if (held_) ReleaseMutex(mutex_);
        held_ = false;
    }

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

// Completes `reason` as a sentence, so callers pass it without the final period. With error 11002
// it gains " (код 11002: ...)", the words left out when the system has none; with error 0 only the
// period is added.
TransportOutcome Failed(Failure failure, std::uint32_t error, std::u16string reason) {
    TransportOutcome outcome;
    outcome.failure = failure;
    outcome.systemError = error;
    outcome.reason = std::move(reason);
    if (error != 0) {
        outcome.reason += u" (код " + DecimalText(error);
        const std::u16string words = SystemErrorText(error);
        if (!words.empty()) outcome.reason += u": " + words;
        outcome.reason += u")";
    }
    outcome.reason += u".";
    return outcome;
}

}  // namespace

// Must succeed before anything here opens a socket or looks up a name: until then those calls fail
// with WSANOTINITIALISED.
bool StartNetwork() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

TransportOutcome DeliverByIpmsgHere(const Settings& settings, const Signature& signature,
                                    std::u16string_view recipient, std::u16string_view text) {
    // The task holds its own copy of the name, so it does not depend on the caller's view staying
    // alive if the lookup outlasts the bound.
    std::function<Lookup()> lookUp = [name = std::u16string(recipient)] { return LookUp(name); };
    const std::optional<Lookup> lookup = RunBounded(std::move(lookUp), NameLookupBoundMs);
    if (!lookup) {
        return Failed(Failure::NoAnswer, 0,
                      u"имя не удалось найти за " + DecimalText(NameLookupBoundMs) + u" мс: служба имён не ответила");
    }
    if (lookup->error != 0) {
        // "Try again" is a name service that did not answer: the name is
        // not found all the same, and that is what the person can act on.
        const bool notFound = lookup->error == WSAHOST_NOT_FOUND || lookup->error == WSANO_DATA ||
                              lookup->error == WSATRY_AGAIN;
        return Failed(notFound ? Failure::NameNotFound : Failure::Other, lookup->error,
                      notFound ? u"компьютер с таким именем не найден в сети" : u"имя не удалось найти");
    }

    const ipmsg::Endpoint peer{lookup->address, settings.ipmsgPort};
    // Taken only after the lookup, so that a slow name service does not keep other copies from the
    // port. From here the turn is held through the whole exchange, since the answer comes to this
    // port.
    PortTurn turn(settings.ipmsgPort);
    if (!turn.Take(settings.portWaitMs)) {
        return Failed(Failure::Other, 0,
                      u"UDP-порт " + DecimalText(settings.ipmsgPort) +
                          u" дольше " + DecimalText(settings.portWaitMs) +
                          u" мс занят другими копиями Netsend.exe (увеличьте PortWaitMs в Netsend.ini)");
    }
    // Declared after `turn`, so destroyed before it: the port is closed first and the mutex given
    // up second. The other way round, the next copy could get its turn and still find the port
    // bound.
    Socket socket;
    if (socket.get() == INVALID_SOCKET) {
        return Failed(Failure::Other, static_cast<std::uint32_t>(WSAGetLastError()), u"не удалось открыть сокет UDP");
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(settings.ipmsgPort);
    bool ownPort = true;
    // Our turn is held, so a failure here usually means another program has the port. The turn
    // goes back at once, as waiting copies gain nothing from it, and port 0 lets the system
    // choose. `ownPort` is kept for the wording of a missing answer.
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
        ownPort = false;
        turn.Release();
        local.sin_port = 0;
        if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
            return Failed(Failure::Other, static_cast<std::uint32_t>(WSAGetLastError()),
                          u"не удалось открыть порт UDP");
        }
    }
    // Without this, an ICMP "port unreachable" ends the next receive with an error.
    BOOL reportResets = FALSE;
    // WSAIoctl needs this pointer when the call is not overlapped. The result is not checked
    // because Receive treats WSAECONNRESET as a timeout anyway.
    DWORD returned = 0;
    WSAIoctl(socket.get(), SIO_UDP_CONNRESET, &reportResets, sizeof reportResets, nullptr, 0, &returned, nullptr,
             nullptr);

    ipmsg::Message message;
    // Copies started in the same second share the time but not the process id, so both go into the
    // number.
    message.packet = ipmsg::MakePacketNumber(static_cast<std::uint64_t>(std::time(nullptr)), GetCurrentProcessId());
    message.user = signature.sender;
    message.host = signature.host;
    message.text = text;
    WinsockChannel channel(socket.get(), peer);
    const ipmsg::ExchangeOutcome exchange =
        ipmsg::Exchange(channel, peer, message, settings.ipmsgAttempts, settings.ipmsgTimeoutMs);

    // Acknowledged alone returns the default outcome; the other results pass through Failed. There
    // is no `default` label, so a value outside these cases reaches the last return.
    switch (exchange.result) {
        case ipmsg::ExchangeResult::Acknowledged: return {};
        case ipmsg::ExchangeResult::NoAnswer: {
            std::u16string reason = u"нет подтверждения за " + DecimalText(settings.ipmsgTimeoutMs) +
                                    u" мс (отправлено копий: " + DecimalText(exchange.copiesSent) +
                                    u"): на компьютере не запущен IP Messenger или iptux, либо UDP-порт " +
                                    DecimalText(settings.ipmsgPort) + u" закрыт";
            if (!ownPort) {
                reason += u". Порт " + DecimalText(settings.ipmsgPort) +
                          u" на этом компьютере занят другой программой, и ответ мог достаться ей";
            }
            return Failed(Failure::NoAnswer, 0, reason);
        }
        case ipmsg::ExchangeResult::TooLong:
            return Failed(Failure::Other, 0, u"сообщение не помещается в один пакет");
        case ipmsg::ExchangeResult::SendFailed: {
            Failure failure = FailureForSystemError(exchange.error);
            return Failed(failure, exchange.error, u"пакет не отправлен");
        }
        case ipmsg::ExchangeResult::ReceiveFailed:
            return Failed(Failure::Other, exchange.error, u"ошибка при ожидании ответа");
    }
    return Failed(Failure::Other, 0, u"неизвестная ошибка");
}

}  // namespace netsend
