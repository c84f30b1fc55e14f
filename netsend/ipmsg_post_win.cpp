// The IP Messenger post over Winsock. Receivers such as iptux answer to port 2425 of
// the sender rather than to the port the message came from, so the courier
// sends from that port itself, one socket for every exchange of its burst,
// served by one thread. Older copies of the tool took turns with the port
// through a mutex named after it; the courier holds that mutex while it owns
// the port, so such a copy waits for it instead of losing its answers. A
// port held by some other program (a messenger running on this PC) leaves
// the courier on a port of the system's choosing, where only receivers that
// answer to the source port reach it.
#include "win/winsock_owners_win.h"
#include <mstcpip.h>
#include <windows.h>

#include <ctime>
#include <deque>
#include <mutex>
#include <vector>

#include "netsend/bounded_call_win.h"
#include "netsend/core/handover.h"
#include "ipmsg/ipmsg.h"
#include "netsend/core/ipmsg_exchanges.h"
#include "netsend/core/text.h"
#include "netsend/ipmsg_post_win.h"
#include "netsend/name_lookup_win.h"
#include "netsend/packet_store_win.h"
#include "win/owners_win.h"
#include "win/system_error_words_win.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace netsend {

namespace {

TransportOutcome Failed(Failure failure, std::uint32_t error, std::u16string reason) {
    TransportOutcome outcome;
    outcome.failure = failure;
    outcome.reason = std::move(reason);
    if (error != 0) {
        outcome.reason += u" (код " + DecimalText(error);
        const std::u16string words = SystemErrorReason(error);
        if (!words.empty()) outcome.reason += u" — " + words;
        outcome.reason += u")";
    }
    outcome.reason += u".";
    return outcome;
}

// Numbers taken from the store at a time: few enough that the stored number
// runs little ahead of what was sent (a single send uses three).
constexpr std::uint32_t PacketBlock = 16;

std::uint64_t ClockSeconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

bool StartNetwork() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

}  // namespace

// One exchange handed to the post's thread, and its answer.
struct IpmsgPost::Letter {
    ipmsg::ExchangeRequest request;
    UniqueHandle done;
    ipmsg::ExchangeOutcome outcome;
    bool interrupted = false;  // the post's thread failed before it ended
    std::uint64_t id = 0;
};

struct IpmsgPost::State {
    std::uint16_t port = 0;
    std::uint32_t portWaitMs = 0;

    std::mutex mutex;  // guards what follows, up to the thread's own part
    bool started = false;
    TransportOutcome startFailure;  // Failure::None once the socket is up
    bool ownPort = true;
    std::deque<Letter*> submitted;
    bool stopping = false;
    std::optional<TransportOutcome> interruption;  // set when the thread caught a failure

    UniqueHandle wake;   // auto-reset: something was submitted, or stop
    UniqueHandle ready;  // manual-reset: the thread has its socket (or gave up)
    UniqueHandle thread;

    // The thread's own.
    UniqueHandle portMutex;
    MutexHold portHold;  // taken and given back on the thread
    UniqueSocket socket;
    UniqueHandle readable;  // set when a datagram is waiting on the socket
    PacketStoreOfThisUser store;
    std::unique_ptr<ipmsg::PacketSequence> numbers;
    std::unique_ptr<ipmsg::Exchanges> exchanges;
    std::vector<Letter*> inFlight;

    void Open();
    void Serve();
    void Close();
    // From the thread's barrier: every letter, taken or not, ends as the
    // "other" failure, and no more are taken.
    void Interrupt(bool outOfMemory) noexcept;

private:
    // One round of Serve(): false once the post stops.
    bool TakeSubmitted();
    void SendDue();
    void EndFinished();
    void ReadArrived(std::string& datagram);
    bool OpenSocket();
};

void IpmsgPost::State::Interrupt(bool outOfMemory) noexcept {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    interruption = InterruptedOutcome(outOfMemory);
    if (startFailure.failure == Failure::None) startFailure = *interruption;
    for (Letter* letter : submitted) {
        letter->interrupted = true;
        SetEvent(letter->done.get());
    }
    submitted.clear();
    for (Letter* letter : inFlight) {
        letter->interrupted = true;
        SetEvent(letter->done.get());
    }
    inFlight.clear();
}

void IpmsgPost::State::Open() {
    const std::wstring name = L"Local\\Netsend.IpmsgPort." + std::to_wstring(port);
    portMutex.reset(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (portMutex) {
        portHold = MutexHold(portMutex.get(), portWaitMs);
        if (!portHold.held()) {
            startFailure = Failed(Failure::Other, 0,
                                  u"UDP-порт " + DecimalText(port) + u" дольше " + DecimalText(portWaitMs) +
                                      u" мс занят другой копией Netsend.exe (можно увеличить PortWaitMs в Netsend.ini)");
            return;
        }
    }
    if (!OpenSocket()) return;
    numbers = std::make_unique<ipmsg::PacketSequence>(store, PacketBlock);
    exchanges = std::make_unique<ipmsg::Exchanges>(*numbers);
}

bool IpmsgPost::State::OpenSocket() {
    socket.reset(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket) {
        startFailure = Failed(Failure::Other, static_cast<std::uint32_t>(WSAGetLastError()), u"не удалось открыть сокет UDP");
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
        ownPort = false;
        local.sin_port = 0;
        if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
            startFailure = Failed(Failure::Other, static_cast<std::uint32_t>(WSAGetLastError()), u"не удалось открыть порт UDP");
            return false;
        }
    }
    // Without this, an ICMP "port unreachable" ends the next receive with an error.
    BOOL reportResets = FALSE;
    DWORD returned = 0;
    WSAIoctl(socket.get(), SIO_UDP_CONNRESET, &reportResets, sizeof reportResets, nullptr, 0, &returned, nullptr,
             nullptr);
    // Made here, before the thread says it is ready: a post that could not
    // wait for answers must refuse its letters, not take them and never end them.
    readable.reset(WSACreateEvent());
    if (!readable || WSAEventSelect(socket.get(), readable.get(), FD_READ) == SOCKET_ERROR) {
        startFailure = Failed(Failure::Other, static_cast<std::uint32_t>(WSAGetLastError()), u"не удалось ждать ответа по UDP");
        return false;
    }
    return true;
}

bool IpmsgPost::State::TakeSubmitted() {
    std::vector<Letter*> arrived;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return false;
        arrived.assign(submitted.begin(), submitted.end());
        submitted.clear();
    }
    for (Letter* letter : arrived) {
        letter->id = exchanges->Add(letter->request, GetTickCount64(), ClockSeconds());
        inFlight.push_back(letter);
    }
    return true;
}

void IpmsgPost::State::SendDue() {
    for (const ipmsg::Outgoing& out : exchanges->Due(GetTickCount64(), ClockSeconds())) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(out.to.address);
        to.sin_port = htons(out.to.port);
        if (sendto(socket.get(), out.datagram.data(), static_cast<int>(out.datagram.size()), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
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
    for (const ipmsg::Finished& finished : exchanges->TakeFinished()) {
        for (auto it = inFlight.begin(); it != inFlight.end(); ++it) {
            if ((*it)->id != finished.exchange) continue;
            (*it)->outcome = finished.outcome;
            SetEvent((*it)->done.get());
            inFlight.erase(it);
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
        exchanges->OnDatagram(datagram, truncated, from, GetTickCount64(), ClockSeconds());
    }
}

void IpmsgPost::State::Serve() {
    std::string datagram;
    while (TakeSubmitted()) {
        SendDue();
        EndFinished();
        DWORD waitMs = INFINITE;
        if (const auto wake = exchanges->NextWake()) {
            const std::uint64_t now = GetTickCount64();
            waitMs = *wake <= now ? 0 : static_cast<DWORD>(std::min<std::uint64_t>(*wake - now, 60000));
        }
        const HANDLE handles[] = {this->wake.get(), readable.get()};
        if (WaitForMultipleObjects(2, handles, FALSE, waitMs) == WAIT_OBJECT_0 + 1) ReadArrived(datagram);
    }
}

void IpmsgPost::State::Close() {
    socket.reset();
    readable.reset();
    portHold.reset();
    portMutex.reset();
}

namespace {
DWORD WINAPI PostThread(LPVOID parameter) {
    auto& state = *static_cast<IpmsgPost::State*>(parameter);
    ThreadBehindBarrier(
        [&] {
            state.Open();
            bool up = false;
            {
                std::lock_guard<std::mutex> lock(state.mutex);
                up = state.startFailure.failure == Failure::None;
            }
            SetEvent(state.ready.get());
            if (up) state.Serve();
        },
        [&](CaughtFailure failure) noexcept { state.Interrupt(failure == CaughtFailure::OutOfMemory); });
    // Again, for a failure in Open(): Start() must not wait for good.
    SetEvent(state.ready.get());
    // Whatever is still in flight ends now; the courier stops the post only
    // when no delivery is waiting for it, so this is for the record.
    for (IpmsgPost::Letter* letter : state.inFlight) SetEvent(letter->done.get());
    // The port's mutex belongs to this thread: it has to be given back here.
    state.Close();
    return 0;
}

// A delivery's outcome from its exchange's.
TransportOutcome OutcomeOf(const ipmsg::ExchangeOutcome& exchange, const Settings& settings, std::uint16_t port,
                           bool ownPort) {
    switch (exchange.result) {
        case ipmsg::ExchangeResult::Acknowledged: return {};
        case ipmsg::ExchangeResult::NoAnswer:
            if (!ownPort) {
                return Failed(Failure::PortTaken, 0, PortTakenReason(port) + u" (ответ получателя мог достаться ей)");
            }
            return Failed(Failure::NoAnswer, 0,
                          u"нет подтверждения за " + DecimalText(settings.ipmsgTimeoutMs) + u" мс после " +
                              DecimalText(exchange.copiesSent) + (exchange.copiesSent == 1 ? u" попытки" : u" попыток") +
                              u" — на компьютере не запущен IP Messenger или iptux, либо закрыт UDP-порт " +
                              DecimalText(port));
        case ipmsg::ExchangeResult::TooLong:
            return Failed(Failure::Other, 0, u"сообщение не помещается в один пакет");
        case ipmsg::ExchangeResult::SendFailed:
            return Failed(FailureForSystemError(exchange.error), exchange.error, u"пакет не отправлен");
    }
    return Failed(Failure::Other, 0, u"неизвестная ошибка");
}

// The recipient's address, or why there is none.
std::optional<TransportOutcome> AddressOf(std::u16string_view recipient, std::uint32_t& address) {
    const std::optional<NameLookup> lookup = LookUpRecipient(recipient);
    if (!lookup) {
        return Failed(Failure::NoAnswer, 0, u"служба имён не ответила за " + DecimalText(NameLookupBoundMs) + u" мс");
    }
    if (lookup->error != 0) {
        // "Try again" is a name service that did not answer: the name is
        // not found all the same, and that is what the person can act on.
        const bool notFound = lookup->error == WSAHOST_NOT_FOUND || lookup->error == WSANO_DATA ||
                              lookup->error == WSATRY_AGAIN;
        return Failed(notFound ? Failure::NameNotFound : Failure::Other, lookup->error,
                      notFound ? u"компьютер с таким именем не найден в сети" : u"имя не удалось найти");
    }
    address = lookup->address;
    return std::nullopt;
}

}  // namespace

IpmsgPost::IpmsgPost(std::uint16_t port, std::uint32_t portWaitMs) : state_(std::make_unique<State>()) {
    state_->port = port;
    state_->portWaitMs = portWaitMs;
}

IpmsgPost::~IpmsgPost() { Stop(); }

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
    state_->wake.reset();
    state_->ready.reset();
}

bool IpmsgPost::Start() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->started) {
        state_->started = true;
        if (!StartNetwork()) {
            state_->startFailure.failure = Failure::Other;
            state_->startFailure.reason = u"сеть Windows (Winsock) не запустилась.";
            return false;
        }
        state_->wake.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        state_->ready.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (state_->wake && state_->ready) {
            state_->thread = StartWorkerThread(&PostThread, state_.get());
        }
        if (!state_->thread) {
            state_->startFailure = Failed(Failure::Other, GetLastError(), u"не удалось запустить отправку по UDP");
            return false;
        }
    }
    HANDLE ready = state_->ready.get();
    lock.unlock();
    if (ready == nullptr) return false;
    WaitForSingleObject(ready, INFINITE);
    lock.lock();
    return state_->startFailure.failure == Failure::None;
}

TransportOutcome IpmsgPost::Deliver(const Settings& settings, const Signature& signature,
                                    std::u16string_view recipient, std::u16string_view text, std::uint32_t packet,
                                    bool sentBefore) {
    std::uint32_t address = 0;
    if (std::optional<TransportOutcome> none = AddressOf(recipient, address)) return *none;
    if (!Start()) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->startFailure;
    }

    Letter letter;
    letter.request.peer = ipmsg::Endpoint{address, state_->port};
    letter.request.message.user = signature.sender;
    letter.request.message.host = signature.host;
    letter.request.message.text = text;
    letter.request.message.packet = packet;
    letter.request.nickname = signature.sender;
    letter.request.attempts = settings.ipmsgAttempts;
    letter.request.timeoutMs = settings.ipmsgTimeoutMs;
    letter.done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!letter.done) return Failed(Failure::Other, GetLastError(), u"не удалось дождаться ответа");
    bool ownPort = true;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->interruption) return *state_->interruption;
        ownPort = state_->ownPort;
        // Off our own port an entry would list us at an address no answer
        // reaches: the message says so itself instead.
        letter.request.announce = ownPort && !sentBefore;
        state_->submitted.push_back(&letter);
    }
    SetEvent(state_->wake.get());
    WaitForSingleObject(letter.done.get(), INFINITE);
    if (letter.interrupted) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return *state_->interruption;
    }
    return OutcomeOf(letter.outcome, settings, state_->port, ownPort);
}

}  // namespace netsend
