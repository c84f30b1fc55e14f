// The courier and the hand-over, over a named pipe of this desktop session.
// The pipe admits local clients only, of this user (its DACL) and of this
// session (checked for each client); every job is read with the same
// parsers as a command line and a Netsend.ini.
#include <windows.h>
#include <sddl.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "netsend/bounded_call_win.h"
#include "netsend/core/delivery.h"
#include "netsend/core/handover.h"
#include "netsend/core/outcome.h"
#include "netsend/core/text.h"
#include "netsend/courier_win.h"
#include "netsend/transports_win.h"
#include "win/owners_win.h"
#include "win/text_codec_win.h"

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

namespace netsend {

namespace {

// A burst ends this long after its last job, unless another comes: a group
// send starts its copies some tens of milliseconds apart, so the second copy
// comes well within the shorter wait of a courier still alone.
constexpr std::uint32_t QuietMs = 500;
constexpr std::uint32_t AloneQuietMs = 150;
// A courier reads a job, and a copy hears whether it was taken, within these.
constexpr DWORD JobReadBoundMs = 3000;
constexpr DWORD ReplyBoundMs = 3000;
// How long a copy waits for a free pipe instance before it tries again.
constexpr DWORD PipeBusyWaitMs = 1000;

std::wstring PipeName(std::uint16_t port) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\Netsend.Courier." + std::to_wstring(session) + L"." + std::to_wstring(port);
}

// Overlapped pipe I/O with a bound: the other end may hang or go away.
enum class PipeResult { Done, Broken, TimedOut };

PipeResult FinishIo(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, DWORD boundMs, DWORD& bytes) {
    if (!started) {
        // ERROR_MORE_DATA among the rest: longer than any message we take.
        if (GetLastError() != ERROR_IO_PENDING) return PipeResult::Broken;
        if (WaitForSingleObject(overlapped.hEvent, boundMs) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &overlapped);
            GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
            return PipeResult::TimedOut;
        }
    }
    if (!GetOverlappedResult(pipe, &overlapped, &bytes, TRUE)) return PipeResult::Broken;
    return PipeResult::Done;
}

PipeResult WriteMessage(HANDLE pipe, const std::string& bytes, DWORD boundMs) {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return PipeResult::Broken;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    DWORD written = 0;
    const BOOL started = WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    const PipeResult result = FinishIo(pipe, overlapped, started, boundMs, written);
    if (result == PipeResult::Done && written != bytes.size()) return PipeResult::Broken;
    return result;
}

PipeResult ReadMessage(HANDLE pipe, std::string& bytes, std::size_t most, DWORD boundMs) {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return PipeResult::Broken;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    bytes.resize(most + 1);
    DWORD got = 0;
    const BOOL started = ReadFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    const PipeResult result = FinishIo(pipe, overlapped, started, boundMs, got);
    bytes.resize(result == PipeResult::Done ? got : 0);
    if (result == PipeResult::Done && got > most) return PipeResult::Broken;
    return result;
}

// This user and the system only; nobody else may open the pipe.
class PipeSecurity {
public:
    PipeSecurity() {
        HANDLE rawToken = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return;
        const UniqueHandle token(rawToken);
        DWORD size = 0;
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        wchar_t* sid = nullptr;
        if (size != 0 && GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")(A;;GA;;;SY)";
            LocalFree(sid);
            ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
        }
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~PipeSecurity() {
        if (descriptor_ != nullptr) LocalFree(descriptor_);
    }
    PipeSecurity(const PipeSecurity&) = delete;
    PipeSecurity& operator=(const PipeSecurity&) = delete;
    // Null (the platform's default) when the descriptor could not be made.
    SECURITY_ATTRIBUTES* Attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

UniqueHandle CreatePipeInstance(const std::wstring& name, bool first, PipeSecurity& security) {
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    const HANDLE pipe = CreateNamedPipeW(name.c_str(), openMode,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                         PIPE_UNLIMITED_INSTANCES, 4096, static_cast<DWORD>(MaxJobBytes), 0,
                                         security.Attributes());
    return UniqueHandle(pipe);
}

bool ClientOfThisSession(HANDLE pipe) {
    ULONG client = 0;
    DWORD clientSession = 0, ownSession = 0;
    return GetNamedPipeClientProcessId(pipe, &client) && ProcessIdToSessionId(client, &clientSession) &&
           ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) && clientSession == ownSession;
}

class Courier {
public:
    Courier(UniqueHandle firstInstance, std::wstring pipeName, const Settings& settings, const Identity& identity)
        : pipe_(std::move(firstInstance)),
          pipeName_(std::move(pipeName)),
          identity_(identity),
          post_(settings.ipmsgPort, settings.portWaitMs),
          burst_(QuietMs, AloneQuietMs, GetTickCount64()),
          changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    int Run(const Command& command, const Settings& settings);

private:
    class Transports;
    struct Client {
        Courier* courier;
        UniqueHandle pipe;
    };
    struct OwnJob {
        Courier* courier;
        const Command* command;
        const Settings* settings;
        std::size_t id;
    };

    DeliveryResult RunJob(const Command& command, const Settings& settings);
    void Finish(std::size_t id, DeliveryResult result) {
        std::lock_guard<std::mutex> lock(mutex_);
        burst_.Finish(id, std::move(result), GetTickCount64());
        SetEvent(changed_.get());
    }
    void Accept();
    void Serve(UniqueHandle pipe);

    static DWORD WINAPI AcceptThread(LPVOID parameter) {
        static_cast<Courier*>(parameter)->Accept();
        return 0;
    }
    static DWORD WINAPI ClientThread(LPVOID parameter) {
        std::unique_ptr<Client> client(static_cast<Client*>(parameter));
        client->courier->Serve(std::move(client->pipe));
        return 0;
    }
    static DWORD WINAPI OwnJobThread(LPVOID parameter) {
        auto& job = *static_cast<OwnJob*>(parameter);
        DeliveryResult result = job.courier->RunJob(*job.command, *job.settings);
        job.courier->Finish(job.id, std::move(result));
        return 0;
    }

    UniqueHandle pipe_;  // the listening instance, null when the courier serves only itself
    std::wstring pipeName_;
    PipeSecurity security_;
    Identity identity_;
    IpmsgPost post_;
    std::mutex mutex_;  // guards burst_
    Burst burst_;
    UniqueHandle changed_;  // auto-reset: a job came or ended
    UniqueHandle stop_;     // manual-reset: the burst is closed
    std::vector<UniqueHandle> clientThreads_;  // guarded by mutex_; the courier must outlive them
};

class Courier::Transports final : public TransportRunner {
public:
    Transports(Courier& courier, const Settings& settings, Signature signature)
        : courier_(courier), settings_(settings), signature_(std::move(signature)) {}

    TransportOutcome Run(Transport transport, std::u16string_view recipient, std::u16string_view text) override {
        if (transport == Transport::Ipmsg) return courier_.post_.Deliver(settings_, signature_, recipient, text);
        // Every call on a thread of its own, none queued behind another: a PC
        // behind a firewall holds its call until the bound, and a queue of
        // such calls would keep PCs that answer at once waiting for a turn.
        return DeliverByWtsHere(settings_, signature_, recipient, text);
    }

private:
    Courier& courier_;
    const Settings& settings_;
    Signature signature_;
};

DeliveryResult Courier::RunJob(const Command& command, const Settings& settings) {
    Signature signature;
    signature.sender = settings.senderName.empty() ? identity_.userName : settings.senderName;
    signature.host = identity_.host;
    Transports transports(*this, settings, signature);
    return Deliver(settings.transports, transports, command.recipient, command.text);
}

void Courier::Accept() {
    PipeSecurity& security = security_;
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle listening = std::move(pipe_);
    while (listening && event) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.get();
        ResetEvent(event.get());
        bool connected = ConnectNamedPipe(listening.get(), &overlapped) != FALSE;
        if (!connected) {
            const DWORD error = GetLastError();
            if (error == ERROR_PIPE_CONNECTED) {
                connected = true;
            } else if (error == ERROR_IO_PENDING) {
                const HANDLE handles[] = {event.get(), stop_.get()};
                if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
                    DWORD ignored = 0;
                    connected = GetOverlappedResult(listening.get(), &overlapped, &ignored, FALSE) != FALSE;
                } else {
                    CancelIoEx(listening.get(), &overlapped);
                    DWORD ignored = 0;
                    GetOverlappedResult(listening.get(), &overlapped, &ignored, TRUE);
                    break;
                }
            }
        }
        // The next instance is there before this one is served, so a copy
        // that comes meanwhile finds one.
        UniqueHandle next = WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0
                                ? UniqueHandle()
                                : CreatePipeInstance(pipeName_, false, security);
        if (connected) {
            auto* client = new Client{this, std::move(listening)};
            UniqueHandle thread = StartWorkerThread(&ClientThread, client);
            if (thread) {
                std::lock_guard<std::mutex> lock(mutex_);
                clientThreads_.push_back(std::move(thread));
            } else {
                delete client;  // closes the pipe: the copy sees it break and delivers some other way
            }
        }
        listening = std::move(next);
    }
}

void Courier::Serve(UniqueHandle pipe) {
    std::string bytes;
    if (ReadMessage(pipe.get(), bytes, MaxJobBytes, JobReadBoundMs) != PipeResult::Done) return;
    if (!ClientOfThisSession(pipe.get())) return;
    const std::optional<Job> job = DecodeJob(bytes);
    if (!job) return;

    std::optional<std::size_t> id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = burst_.Admit(job->command.recipient, false, GetTickCount64());
        SetEvent(changed_.get());
    }
    if (!id) {
        WriteMessage(pipe.get(), EncodeReply(Reply::Refused), ReplyBoundMs);
        return;
    }
    if (WriteMessage(pipe.get(), EncodeReply(Reply::Accepted), ReplyBoundMs) != PipeResult::Done) {
        // The copy does not know its job was taken and will deliver it
        // itself: not delivering it here keeps it from arriving twice.
        std::lock_guard<std::mutex> lock(mutex_);
        burst_.Withdraw(*id, GetTickCount64());
        SetEvent(changed_.get());
        return;
    }
    DeliveryResult result = RunJob(job->command, job->settings);
    WriteMessage(pipe.get(), EncodeOutcome(result.exitCode), ReplyBoundMs);
    Finish(*id, std::move(result));
    // Until the copy has read its outcome and let go of the pipe.
    ReadMessage(pipe.get(), bytes, 16, ReplyBoundMs);
}

int Courier::Run(const Command& command, const Settings& settings) {
    std::size_t ownId = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ownId = *burst_.Admit(command.recipient, true, GetTickCount64());
    }
    OwnJob own{this, &command, &settings, ownId};
    UniqueHandle ownThread = StartWorkerThread(&OwnJobThread, &own);
    if (!ownThread) OwnJobThread(&own);
    UniqueHandle acceptThread = pipe_ ? StartWorkerThread(&AcceptThread, this) : UniqueHandle();

    while (true) {
        DWORD waitMs = INFINITE;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::uint64_t now = GetTickCount64();
            if (burst_.CloseIfQuiet(now)) break;
            if (const auto quietAt = burst_.QuietAt()) waitMs = static_cast<DWORD>(*quietAt > now ? *quietAt - now : 0);
        }
        WaitForSingleObject(changed_.get(), waitMs);
    }
    // Closed: no job runs and none will be taken. The pipe and the port go
    // first, so that the next burst finds both free while this one reports.
    SetEvent(stop_.get());
    if (acceptThread) WaitForSingleObject(acceptThread.get(), INFINITE);
    if (ownThread) WaitForSingleObject(ownThread.get(), INFINITE);
    post_.Stop();

    std::vector<JobRecord> jobs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs = burst_.Jobs();
    }
    if (const std::optional<BurstReport> report = ReportBurst(jobs, settings.ipmsgPort)) {
        MessageBoxW(nullptr, WideFromUtf16(report->text).c_str(), WideFromUtf16(report->title).c_str(),
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
    const int exitCode = jobs[ownId].result.exitCode;

    // A copy that connected as the burst closed is still being answered
    // ("refused"); each such answer is bounded. Should one not end even so,
    // the process ends without tearing down what that thread still uses.
    std::vector<UniqueHandle> clients;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clients.swap(clientThreads_);
    }
    const ULONGLONG deadline = GetTickCount64() + JobReadBoundMs + 2 * ReplyBoundMs;
    bool allEnded = true;
    for (const UniqueHandle& thread : clients) {
        const ULONGLONG now = GetTickCount64();
        if (WaitForSingleObject(thread.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0) !=
            WAIT_OBJECT_0) {
            allEnded = false;
        }
    }
    if (!allEnded) ExitProcess(static_cast<UINT>(exitCode));
    return exitCode;
}

// One try to hand the job over.
HandOverEvent TryHandOver(const std::wstring& name, const std::string& job, int& exitCode) {
    UniqueHandle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr));
    if (!pipe) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return HandOverEvent::NoCourier;
        if (error == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(name.c_str(), PipeBusyWaitMs);
            return HandOverEvent::Busy;
        }
        return HandOverEvent::Vanished;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
    if (WriteMessage(pipe.get(), job, ReplyBoundMs) != PipeResult::Done) return HandOverEvent::Vanished;
    std::string answer;
    if (ReadMessage(pipe.get(), answer, 16, ReplyBoundMs) != PipeResult::Done) return HandOverEvent::Vanished;
    const std::optional<Reply> reply = DecodeReply(answer);
    if (!reply) return HandOverEvent::Vanished;
    if (*reply == Reply::Refused) return HandOverEvent::Refused;
    // Taken: every delivery the courier makes is bounded, so this wait is too.
    if (ReadMessage(pipe.get(), answer, 16, INFINITE) != PipeResult::Done) return HandOverEvent::LostAfterAccepted;
    const std::optional<int> outcome = DecodeOutcome(answer);
    if (!outcome) return HandOverEvent::LostAfterAccepted;
    exitCode = *outcome;
    return HandOverEvent::Outcome;
}

}  // namespace

int DeliverThroughCourier(const Command& command, const Settings& settings, const Identity& identity) {
    const std::wstring name = PipeName(settings.ipmsgPort);
    const std::string job = EncodeJob(command.recipient, command.text, settings);
    HandOver plan;
    int exitCode = ExitDelivered;
    HandOverEvent event = TryHandOver(name, job, exitCode);
    while (true) {
        switch (plan.After(event)) {
            case HandOverMove::Done: return exitCode;
            case HandOverMove::BecomeCourier: {
                PipeSecurity security;
                if (UniqueHandle first = CreatePipeInstance(name, true, security)) {
                    Courier courier(std::move(first), name, settings, identity);
                    return courier.Run(command, settings);
                }
                break;  // another copy was quicker: hand over to it
            }
            case HandOverMove::TryAgain: break;
            case HandOverMove::DeliverAlone: {
                Courier courier(UniqueHandle(), name, settings, identity);
                return courier.Run(command, settings);
            }
        }
        event = TryHandOver(name, job, exitCode);
    }
}

}  // namespace netsend
