// The IP Messenger post over Winsock. Receivers such as iptux answer to port 2425 of
// the sender rather than to the port the message came from, so the courier
// sends from that port itself, one socket for every exchange of its burst,
// served by one thread. Older copies of the tool took turns with the port
// through a mutex named after it; the courier holds that mutex while it owns
// the port, so such a copy waits for it instead of losing its answers. A
// port held by some other program (a messenger running on this PC) leaves
// the courier on a port of the system's choosing, where only receivers that
// answer to the source port reach it, unless that program is this user's
// own Netrecv: then it passes on to us what comes to the port
// (ipmsg/relay.h), and a port taken so loses no answer. On a terminal
// server the port is one session's Netrecv's, and the others' join it
// (netrecv/core/session_hub.h): there the courier asks its own session's
// Netrecv, at that receiver's loopback socket, which has the holder pass
// the answers on to it. A courier whose group's window still counts read
// receipts keeps the port and acts so for the next send's courier of its
// user and session, which relays through it; an older copy there, which
// does not answer, gives the port up when asked.
#include "win/winsock_owners_win.h"
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <ctime>
#include <deque>
#include <mutex>
#include <vector>

#include "ipmsg/ipmsg.h"
#include "ipmsg/packet_number.h"
#include "ipmsg/relay.h"
#include "netsend/core/ipmsg_exchanges.h"
#include "netsend/core/ipmsg_reasons.h"
#include "netsend/core/outcome.h"
#include "netsend/core/read_receipts.h"
#include "netsend/ipmsg_post_win.h"
#include "netsend/receipt_desk_win.h"
#include "netsend/transport_failure_win.h"
#include "netsend/packet_store_win.h"
#include "netsend/this_user_win.h"
#include "netsend/threads_win.h"
#include "win/owners_win.h"
#include "win/process_image_win.h"
#include "win/relay_owner_win.h"
#include "win/signing_key_win.h"
#include "win/system_error_words_win.h"
#include "win/udp_port_owner_win.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace netsend {

namespace {

// Numbers taken from the store at a time: few enough that the stored number
// runs little ahead of what was sent (a single send uses three).
constexpr std::uint32_t PacketBlock = 16;

std::uint64_t ClockSeconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

bool StartNetwork() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

}  // namespace

// One exchange handed to the post's thread, and whom to tell its end.
struct IpmsgPost::Letter {
    ExchangeRequest request;
    bool sentBefore = false;
    std::uint32_t timeoutMs = 0;
    Delivered delivered;
    std::uint64_t id = 0;
    ReceiptDesk* desk = nullptr;  // sealed: where its read receipts go
    std::size_t job = 0;
};

using LetterPtr = std::unique_ptr<IpmsgPost::Letter>;

struct IpmsgPost::State {
    std::uint16_t port = 0;
    std::uint32_t portWaitMs = 0;

    std::mutex mutex;  // guards what follows, up to the thread's own part
    bool started = false;
    std::optional<TransportOutcome> startFailure;  // the socket could not be had: every letter ends so
    std::deque<LetterPtr> submitted;
    bool stopping = false;
    std::optional<TransportOutcome> interruption;  // set when the thread caught a failure
    bool yieldable = false;  // the port goes to the next send that asks, once no letter is in the post

    UniqueHandle wake;  // auto-reset: something was submitted, or stop
    UniqueHandle thread;

    // The thread's own.
    bool ownPort = true;
    bool relayed = false;  // off our port, with our Netrecv (or counting courier) passing its answers on
    ipmsg::Endpoint relayAt;  // that Netrecv's (or counting courier's) socket: the port, or its session's own
    std::string relayRequest;
    std::uint64_t relayAskedMs = 0;
    bool relayedByCourier = false;  // relayAt is a counting courier, told when we are done
    ipmsg::RelayGrants grants;  // under the mutex: the next sends' posts we pass answers on to, while our window counts
    UniqueHandle portMutex;
    MutexHold portHold;  // taken and given back on the thread
    UniqueSocket socket;
    UniqueHandle readable;  // set when a datagram is waiting on the socket
    UniqueHandle wanted;    // auto-reset, named after the port: another send waits for it
    std::vector<ReceiptDesk*> desks;  // of the sealed letters taken, each once
    ipmsg::Message receiptSender;     // who answers their receipts: the last sealed letter's sender
    PacketStoreOfThisUser store;
    std::unique_ptr<ipmsg::PacketSequence> numbers;
    std::optional<SigningKey> key;  // none: the messages go unsigned
    std::unique_ptr<Exchanges> exchanges;
    std::vector<LetterPtr> inFlight;

    // False with startFailure set when there is no socket to send from.
    bool Open();
    void Serve();
    void Close();
    // From the thread's barrier: every letter, taken or not, ends as the
    // "other" failure, and no more are taken.
    void Interrupt(bool outOfMemory) noexcept;
    // Once the thread is over: whatever it left ends as interrupted.
    void EndLeftOver() noexcept;

private:
    // One round of Serve(): false once the post stops.
    bool TakeSubmitted();
    void SendDue();
    void EndFinished();
    void ReadArrived(std::string& datagram);
    bool TakeReceipt(std::string_view datagram, const ipmsg::Endpoint& from);
    void AnswerRelay(const ipmsg::Endpoint& from);
    void PassOn(std::string_view datagram, const ipmsg::Endpoint& from);
    bool GivePortUp();
    bool OpenSocket(TransportOutcome& failure);
    bool BindSocket(bool onPort, TransportOutcome& failure);
    bool PrepareSocket(TransportOutcome& failure);
    bool RelayedByCourier(TransportOutcome& failure);
    enum class RelayAnswer { Granted, Refused, Silent };
    RelayAnswer AskRelay(const ipmsg::Endpoint& at, const std::string& request);
    void RenewRelay();
    void TakeEveryLetter(std::vector<LetterPtr>& into) noexcept;
};

namespace {

// Told with no lock held: the callback may hand the post its next letter.
void Tell(std::vector<LetterPtr>& letters, const TransportOutcome& outcome, bool interrupted) noexcept {
    for (LetterPtr& letter : letters) {
        RunBehindBarrier([&] { letter->delivered(outcome, interrupted); }, [](CaughtFailure) noexcept {});
    }
    letters.clear();
}

}  // namespace

// Under the lock: every letter, taken or not, moves to `into`, which makes
// its room first so that no letter is left half moved.
void IpmsgPost::State::TakeEveryLetter(std::vector<LetterPtr>& into) noexcept {
    RunBehindBarrier(
        [&] {
            into.reserve(into.size() + submitted.size() + inFlight.size());
            for (LetterPtr& letter : submitted) into.push_back(std::move(letter));
            for (LetterPtr& letter : inFlight) into.push_back(std::move(letter));
        },
        [](CaughtFailure) noexcept {});
    submitted.clear();
    inFlight.clear();
}

void IpmsgPost::State::Interrupt(bool outOfMemory) noexcept {
    std::vector<LetterPtr> ended;
    TransportOutcome outcome = InterruptedOutcome(outOfMemory);
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        if (!interruption) RunBehindBarrier([&] { interruption = outcome; }, [](CaughtFailure) noexcept {});
        TakeEveryLetter(ended);
    }
    Tell(ended, outcome, true);
}

void IpmsgPost::State::EndLeftOver() noexcept {
    std::vector<LetterPtr> left;
    {
        std::lock_guard<std::mutex> lock(mutex);
        TakeEveryLetter(left);
    }
    Tell(left, InterruptedOutcome(false), true);
}

namespace {

// A courier whose group's window still counts its read receipts holds the
// port only until another send asks for it: it is asked again every slice,
// since the event may be taken by a holder that cannot give the port yet.
MutexHold TakePortMutex(HANDLE mutex, HANDLE wanted, DWORD boundMs) {
    MutexHold hold(mutex, 0);
    const std::uint64_t start = GetTickCount64();
    while (!hold.held()) {
        const std::uint64_t spent = GetTickCount64() - start;
        if (spent >= boundMs) break;
        if (wanted != nullptr) SetEvent(wanted);
        hold = MutexHold(mutex, static_cast<DWORD>(std::min<std::uint64_t>(boundMs - spent, 250)));
    }
    return hold;
}

constexpr DWORD RelayGrantBoundMs = 1000;
constexpr std::uint32_t Loopback = 0x7F000001;

bool IsReceiverProgram(DWORD processId) {
    return lstrcmpiW(ProcessProgramName(processId).c_str(), L"Netrecv.exe") == 0;
}

// A Netrecv.exe of this user's, in this session.
bool IsOurReceiver(DWORD processId) {
    return processId != 0 && IsReceiverProgram(processId) && ThisUsersInThisSession(processId);
}

// Where our Netrecv hears relay requests: on the port while it holds it,
// else, while another session's Netrecv holds the port (under Wine: a
// process the table does not name), on its session's loopback socket; as
// the platform's table of owners says, never a datagram's word. Under Wine
// the table names the owner of a socket that has sent, as that one sends
// its joins every 300 ms. A port some other program holds costs no wait
// for a grant that would not come.
std::optional<ipmsg::Endpoint> OurReceiverAt(std::uint16_t port) {
    const std::vector<UdpSocketRow> sockets = UdpSockets();
    const auto holder =
        std::find_if(sockets.begin(), sockets.end(), [&](const UdpSocketRow& row) { return row.port == port; });
    if (holder == sockets.end()) return std::nullopt;
    if (IsOurReceiver(holder->owner)) return ipmsg::Endpoint{Loopback, port};
    if (holder->owner != 0 && !IsReceiverProgram(holder->owner)) return std::nullopt;
    for (const UdpSocketRow& row : sockets) {
        if (row.address == Loopback && IsOurReceiver(row.owner)) return ipmsg::Endpoint{Loopback, row.port};
    }
    return std::nullopt;
}

bool IsSenderProgram(DWORD processId) {
    return lstrcmpiW(ProcessProgramName(processId).c_str(), L"Netsend.exe") == 0;
}

// The port's holder is a courier of this user's, in this session: one whose
// group's window counts read receipts may pass on to us what comes there.
bool OurCourierHolds(std::uint16_t port) {
    const std::optional<DWORD> owner = UdpPortOwner(port);
    return owner && *owner != 0 && *owner != GetCurrentProcessId() && IsSenderProgram(*owner) &&
           ThisUsersInThisSession(*owner);
}

bool SendTo(SOCKET socket, const ipmsg::Endpoint& to, std::string_view datagram) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(to.address);
    address.sin_port = htons(to.port);
    return sendto(socket, datagram.data(), static_cast<int>(datagram.size()), 0,
                  reinterpret_cast<const sockaddr*>(&address), sizeof address) != SOCKET_ERROR;
}

}  // namespace

bool IpmsgPost::State::Open() {
    TransportOutcome failure;
    const std::wstring name = L"Local\\Netsend.IpmsgPort." + std::to_wstring(port);
    portMutex.reset(CreateMutexW(nullptr, FALSE, name.c_str()));
    const std::wstring wantedName = L"Local\\Netsend.IpmsgPortWanted." + std::to_wstring(port);
    wanted.reset(CreateEventW(nullptr, FALSE, FALSE, wantedName.c_str()));
    bool ready = false;
    const std::uint64_t start = GetTickCount64();
    if (portMutex) {
        portHold = MutexHold(portMutex.get(), 0);
        if (!portHold.held()) ready = RelayedByCourier(failure);
        if (!ready && !portHold.held() && failure.failure == Failure::None) {
            const std::uint64_t spent = std::min<std::uint64_t>(GetTickCount64() - start, portWaitMs);
            portHold = TakePortMutex(portMutex.get(), wanted.get(), static_cast<DWORD>(portWaitMs - spent));
            // What this post asked for itself is not a request to give the port up.
            if (wanted) ResetEvent(wanted.get());
            if (!portHold.held()) failure = PortHeldByOtherCopy(port, portWaitMs);
        }
    }
    if (failure.failure == Failure::None && !ready) ready = OpenSocket(failure);
    if (ready) {
        numbers = std::make_unique<ipmsg::PacketSequence>(store, PacketBlock);
        // A key that cannot be had leaves the messages unsigned: they still
        // reach every receiver that takes them so, as before.
        DWORD keyError = 0;
        key = SigningKey::Open(SigningKeyContainer, keyError);
        exchanges = std::make_unique<Exchanges>(*numbers, key ? &*key : nullptr);
        return true;
    }
    // Every letter that came meanwhile, and every later one, ends so.
    std::vector<LetterPtr> refused;
    {
        std::lock_guard<std::mutex> lock(mutex);
        startFailure = failure;
        for (LetterPtr& letter : submitted) refused.push_back(std::move(letter));
        submitted.clear();
    }
    Tell(refused, failure, false);
    return false;
}

// `onPort`: on the port if it is free, else on one of the system's choosing.
bool IpmsgPost::State::BindSocket(bool onPort, TransportOutcome& startFailure) {
    socket.reset(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket) {
        startFailure = PostStartFailure(PostStart::Socket, static_cast<std::uint32_t>(WSAGetLastError()));
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (!onPort || bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
        ownPort = false;
        local.sin_port = 0;
        if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
            startFailure = PostStartFailure(PostStart::Port, static_cast<std::uint32_t>(WSAGetLastError()));
            return false;
        }
    }
    return true;
}

bool IpmsgPost::State::OpenSocket(TransportOutcome& startFailure) {
    if (!BindSocket(true, startFailure)) return false;
    if (!ownPort) {
        const std::optional<ipmsg::Endpoint> found = OurReceiverAt(port);
        if (found) {
            relayAt = *found;
            relayRequest = relayAt.port == port ? std::string(ipmsg::RelayRequest) : ipmsg::SessionRelayRequest(port);
            relayed = AskRelay(relayAt, relayRequest) == RelayAnswer::Granted;
        }
    }
    return PrepareSocket(startFailure);
}

bool IpmsgPost::State::PrepareSocket(TransportOutcome& startFailure) {
    // Without this, an ICMP "port unreachable" ends the next receive with an error.
    BOOL reportResets = FALSE;
    DWORD returned = 0;
    WSAIoctl(socket.get(), SIO_UDP_CONNRESET, &reportResets, sizeof reportResets, nullptr, 0, &returned, nullptr,
             nullptr);
    // A post that could not wait for answers must refuse its letters, not
    // take them and never end them.
    readable.reset(WSACreateEvent());
    if (!readable || WSAEventSelect(socket.get(), readable.get(), FD_READ) == SOCKET_ERROR) {
        startFailure = PostStartFailure(PostStart::AnswerWait, static_cast<std::uint32_t>(WSAGetLastError()));
        return false;
    }
    return true;
}

// Before the socket is made non-blocking: the answer is waited for here, within its bound.
IpmsgPost::State::RelayAnswer IpmsgPost::State::AskRelay(const ipmsg::Endpoint& at, const std::string& request) {
    if (!SendTo(socket.get(), at, request)) return RelayAnswer::Silent;
    relayAskedMs = GetTickCount64();
    std::string datagram(64, '\0');
    while (GetTickCount64() - relayAskedMs < RelayGrantBoundMs) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket.get(), &readable);
        const std::uint64_t leftMs = RelayGrantBoundMs - (GetTickCount64() - relayAskedMs);
        timeval wait{0, static_cast<long>(leftMs * 1000)};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) return RelayAnswer::Silent;
        sockaddr_in sender{};
        int senderSize = sizeof sender;
        const int got = recvfrom(socket.get(), datagram.data(), static_cast<int>(datagram.size()), 0,
                                 reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (got == SOCKET_ERROR) continue;
        const ipmsg::Endpoint from{ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
        const std::string_view answer(datagram.data(), static_cast<std::size_t>(got));
        if (from == at && answer == ipmsg::RelayGranted) return RelayAnswer::Granted;
        if (from == at && answer == ipmsg::RelayRefused) return RelayAnswer::Refused;
    }
    return RelayAnswer::Silent;
}

// The port's mutex is taken: when a courier of ours holds the port, it is
// asked to pass on what comes there. One still in its burst refuses and is
// asked again each slice, until it grants, the port is free or the wait is
// over; one that does not answer is an older copy, asked to give the port up.
bool IpmsgPost::State::RelayedByCourier(TransportOutcome& failure) {
    const std::uint64_t start = GetTickCount64();
    while (OurCourierHolds(port)) {
        if (!socket && !BindSocket(false, failure)) return false;
        relayAt = ipmsg::Endpoint{Loopback, port};
        relayRequest = std::string(ipmsg::RelayRequest);
        const RelayAnswer answer = AskRelay(relayAt, relayRequest);
        if (answer == RelayAnswer::Granted) {
            relayed = true;
            relayedByCourier = true;
            return PrepareSocket(failure);
        }
        if (answer == RelayAnswer::Silent || GetTickCount64() - start >= portWaitMs) break;
        portHold = MutexHold(portMutex.get(), 250);
        if (portHold.held()) break;
    }
    socket.reset();
    ownPort = true;
    return false;
}

// Asked again well before the grant lapses; the answer is read with the others.
void IpmsgPost::State::RenewRelay() {
    if (!relayed || GetTickCount64() - relayAskedMs < ipmsg::RelayRenewSeconds * 1000) return;
    relayAskedMs = GetTickCount64();
    SendTo(socket.get(), relayAt, relayRequest);
}

bool IpmsgPost::State::TakeSubmitted() {
    std::vector<LetterPtr> arrived;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return false;
        for (LetterPtr& letter : submitted) arrived.push_back(std::move(letter));
        submitted.clear();
    }
    for (LetterPtr& letter : arrived) {
        if (letter->desk != nullptr) {
            if (std::find(desks.begin(), desks.end(), letter->desk) == desks.end()) desks.push_back(letter->desk);
            receiptSender = letter->request.message;
        }
        // Off our own port an entry would list us at an address no answer
        // reaches: the message says so itself instead.
        letter->request.announce = ownPort && !letter->sentBefore;
        letter->id = exchanges->Add(letter->request, GetTickCount64(), ClockSeconds());
        inFlight.push_back(std::move(letter));
    }
    return true;
}

void IpmsgPost::State::SendDue() {
    for (const Outgoing& out : exchanges->Due(GetTickCount64(), ClockSeconds())) {
        if (!SendTo(socket.get(), out.to, out.datagram)) {
            const int error = WSAGetLastError();
            // A full send buffer loses this copy, as the network might; the timer sends the next.
            if (error != WSAEWOULDBLOCK) {
                exchanges->OnSendFailed(out.exchange, static_cast<std::uint32_t>(error), GetTickCount64(),
                                        ClockSeconds());
            }
        }
    }
}

void IpmsgPost::State::EndFinished() {
    for (const Finished& finished : exchanges->TakeFinished()) {
        for (auto it = inFlight.begin(); it != inFlight.end(); ++it) {
            if ((*it)->id != finished.exchange) continue;
            LetterPtr letter = std::move(*it);
            inFlight.erase(it);
            if (letter->desk != nullptr && finished.outcome.result == ExchangeResult::Acknowledged) {
                letter->desk->Expect(letter->job, letter->request.peer.address, finished.outcome);
            }
            const std::uint32_t error = finished.outcome.error;
            const TransportOutcome outcome = IpmsgOutcome(finished.outcome, letter->timeoutMs, port, ownPort || relayed,
                                                          error != 0 ? SystemErrorReason(error) : std::u16string());
            RunBehindBarrier([&] { letter->delivered(outcome, false); }, [](CaughtFailure) noexcept {});
            break;
        }
    }
}

// Everything that has come, until the socket would block.
void IpmsgPost::State::ReadArrived(std::string& datagram) {
    WSANETWORKEVENTS events{};
    WSAEnumNetworkEvents(socket.get(), readable.get(), &events);
    while (true) {
        datagram.resize(ipmsg::MaxDatagramBytes + 1);
        sockaddr_in sender{};
        int senderSize = sizeof sender;
        const int got = recvfrom(socket.get(), datagram.data(), static_cast<int>(datagram.size()), 0,
                                 reinterpret_cast<sockaddr*>(&sender), &senderSize);
        bool truncated = false;
        if (got == SOCKET_ERROR) {
            const int failure = WSAGetLastError();
            if (failure != WSAEMSGSIZE) return;  // WSAEWOULDBLOCK: all read; anything else: the timers go on
            truncated = true;
        } else {
            datagram.resize(static_cast<std::size_t>(got));
            truncated = datagram.size() > ipmsg::MaxDatagramBytes;
        }
        const ipmsg::Endpoint from{ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)};
        if (relayed && from == relayAt) {
            // What came to the port, passed on by our receiver; its grants are
            // not for the exchanges. Anything else from there is the receiver
            // answering for itself, to a message sent to this PC by loopback.
            if (const auto passed = ipmsg::UnwrapRelayed(datagram)) {
                if (!truncated && TakeReceipt(passed->datagram, passed->from)) continue;
                exchanges->OnDatagram(passed->datagram, truncated, passed->from, GetTickCount64(), ClockSeconds());
                continue;
            }
            if (datagram == ipmsg::RelayGranted || datagram == ipmsg::RelayRefused) continue;
        }
        if (!truncated && datagram == ipmsg::RelayRequest) {
            AnswerRelay(from);
            continue;
        }
        if (!truncated && datagram == ipmsg::RelayDone) {
            std::lock_guard<std::mutex> lock(mutex);
            grants.Release(from);
            continue;
        }
        if (!truncated && TakeReceipt(datagram, from)) continue;
        if (!truncated) PassOn(datagram, from);
        exchanges->OnDatagram(datagram, truncated, from, GetTickCount64(), ClockSeconds());
    }
}

// A READMSG: booked, and answered when its book says so, from this
// socket, to where it came from; one that no book of ours knows is passed
// on, as it may be for a send we relay for.
bool IpmsgPost::State::TakeReceipt(std::string_view datagram, const ipmsg::Endpoint& from) {
    const std::optional<ReadReceipt> receipt = ReadReceiptIn(datagram, from);
    if (!receipt) return false;
    bool ours = false;
    for (ReceiptDesk* desk : desks) {
        const ReceiptBook::Taken taken = desk->Take(*receipt);
        ours = ours || taken.counted || taken.answer;
        if (!taken.answer) continue;
        ipmsg::Message sender = receiptSender;
        sender.packet = numbers->Next(ClockSeconds());
        SendTo(socket.get(), from, ReceiptAnswer(sender, *taken.answer));
    }
    if (!ours) PassOn(datagram, from);
    return true;
}

// Granted only on our own port, once the burst is over and its window
// counts; refused while the burst runs, so that the asker waits for it.
// Anyone else's request goes unanswered, as Netrecv leaves it.
void IpmsgPost::State::AnswerRelay(const ipmsg::Endpoint& from) {
    if (!ownPort || !MayRelay(from)) return;
    bool granted = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const bool counting = yieldable && submitted.empty() && inFlight.empty();
        granted = counting && grants.Grant(from, GetTickCount64() / 1000);
    }
    SendTo(socket.get(), from, granted ? ipmsg::RelayGranted : ipmsg::RelayRefused);
}

void IpmsgPost::State::PassOn(std::string_view datagram, const ipmsg::Endpoint& from) {
    std::vector<ipmsg::Endpoint> posts;
    {
        std::lock_guard<std::mutex> lock(mutex);
        posts = grants.Live(GetTickCount64() / 1000);
    }
    if (posts.empty()) return;
    const std::string wrapped = ipmsg::WrapRelayed(from, datagram);
    for (const ipmsg::Endpoint& post : posts) SendTo(socket.get(), post, wrapped);
}

// Another send asks for the port: given up once the burst is over and no
// letter waits, and the receipts' books close.
bool IpmsgPost::State::GivePortUp() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!yieldable || !submitted.empty() || !inFlight.empty()) return false;
        stopping = true;
    }
    for (ReceiptDesk* desk : desks) desk->Close(true);
    return true;
}

void IpmsgPost::State::Serve() {
    std::string datagram;
    while (TakeSubmitted()) {
        RenewRelay();
        SendDue();
        EndFinished();
        DWORD waitMs = INFINITE;
        if (const auto wake = exchanges->NextWake()) {
            const std::uint64_t now = GetTickCount64();
            waitMs = *wake <= now ? 0 : static_cast<DWORD>(std::min<std::uint64_t>(*wake - now, 60000));
        }
        const HANDLE handles[] = {this->wake.get(), readable.get(), wanted.get()};
        // A post relayed through the port's holder has no port to give.
        const DWORD count = wanted && portHold.held() ? 3 : 2;
        const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, waitMs);
        if (woken == WAIT_OBJECT_0 + 1) ReadArrived(datagram);
        if (woken == WAIT_OBJECT_0 + 2 && GivePortUp()) return;
    }
}

void IpmsgPost::State::Close() {
    if (relayedByCourier && socket) SendTo(socket.get(), relayAt, ipmsg::RelayDone);
    wanted.reset();
    socket.reset();
    readable.reset();
    portHold.reset();
    portMutex.reset();
}

namespace {
void RunPost(IpmsgPost::State& state) {
    RunBehindBarrier(
        [&] {
            if (state.Open()) state.Serve();
        },
        [&](CaughtFailure failure) noexcept { state.Interrupt(failure == CaughtFailure::OutOfMemory); });
    // Whatever is still in flight ends now; the courier stops the post only
    // when no delivery is waiting for it, so this is for the record.
    state.EndLeftOver();
    // The port's mutex belongs to this thread: it has to be given back here.
    state.Close();
}

}  // namespace

IpmsgPost::IpmsgPost(std::uint16_t port, std::uint32_t portWaitMs) : state_(std::make_unique<State>()) {
    state_->port = port;
    state_->portWaitMs = portWaitMs;
}

IpmsgPost::~IpmsgPost() { Stop(); }

void IpmsgPost::StopOnceNoneRelayed() {
    const std::uint64_t start = GetTickCount64();
    const auto relaying = [&] {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->thread.valid() && !state_->stopping && state_->grants.AnyLive(GetTickCount64() / 1000);
    };
    while (relaying() && GetTickCount64() - start < ipmsg::RelayGrantSeconds * 1000) Sleep(100);
    Stop();
}

void IpmsgPost::Stop() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
    }
    if (state_->thread) {
        SetEvent(state_->wake.get());
        WaitForSingleObject(state_->thread.get(), INFINITE);
        state_->thread.reset();
    }
    state_->EndLeftOver();
    state_->wake.reset();
}

// Under the post's lock.
bool IpmsgPost::Start() {
    if (state_->started) return state_->thread.valid();
    state_->started = true;
    if (!StartNetwork()) {
        state_->startFailure = PostStartFailure(PostStart::Network, 0);
        return false;
    }
    state_->wake.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (state_->wake) state_->thread = StartThread(WorkerStackBytes, [state = state_.get()] { RunPost(*state); });
    if (!state_->thread) {
        state_->startFailure = PostStartFailure(PostStart::Thread, GetLastError());
        return false;
    }
    return true;
}

void IpmsgPost::YieldPortWhenAsked() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A send that asked while the burst ran asks again within a slice.
    state_->yieldable = true;
}

void IpmsgPost::SendSealed(const Settings& settings, const Signature& signature, std::uint32_t address,
                           std::u16string_view text, MessageNumber number, ReceiptDesk& desk, std::size_t job,
                           Delivered delivered) {
    auto letter = MakeLetter(settings, signature, address, text, number, std::move(delivered));
    letter->request.sealed = true;
    letter->desk = &desk;
    letter->job = job;
    Submit(std::move(letter));
}

void IpmsgPost::Send(const Settings& settings, const Signature& signature, std::uint32_t address,
                     std::u16string_view text, MessageNumber number, Delivered delivered) {
    Submit(MakeLetter(settings, signature, address, text, number, std::move(delivered)));
}

std::unique_ptr<IpmsgPost::Letter> IpmsgPost::MakeLetter(const Settings& settings, const Signature& signature,
                                                         std::uint32_t address, std::u16string_view text,
                                                         MessageNumber number, Delivered delivered) const {
    auto letter = std::make_unique<Letter>();
    letter->request.peer = ipmsg::Endpoint{address, state_->port};
    letter->request.message.user = signature.sender;
    letter->request.message.host = signature.host;
    letter->request.message.text = text;
    letter->request.message.packet = number.packet;
    letter->request.nickname = signature.sender;
    letter->request.attempts = settings.ipmsgAttempts;
    letter->request.timeoutMs = settings.ipmsgTimeoutMs;
    letter->sentBefore = number.sentBefore;
    letter->timeoutMs = settings.ipmsgTimeoutMs;
    letter->delivered = std::move(delivered);
    return letter;
}

void IpmsgPost::Submit(std::unique_ptr<Letter> letter) {
    std::optional<TransportOutcome> refused;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->startFailure) {
            refused = *state_->startFailure;
        } else if (state_->interruption) {
            refused = *state_->interruption;
        } else if (state_->stopping) {
            refused = InterruptedOutcome(false);
        } else if (!Start()) {
            refused = state_->startFailure.value_or(InterruptedOutcome(false));
        } else {
            state_->submitted.push_back(std::move(letter));
        }
    }
    if (refused) {
        letter->delivered(*refused, false);
        return;
    }
    SetEvent(state_->wake.get());
}

}  // namespace netsend
