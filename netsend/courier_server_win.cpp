// The pipe admits local clients only, of this user (its DACL) and of this
// session (checked for each client).
#include "netsend/courier_server_win.h"

#include <memory>
#include <optional>

#include "netsend/bounded_call_win.h"
#include "netsend/core/burst.h"
#include "netsend/core/handover.h"
#include "win/callback_barrier_win.h"

namespace netsend {

CourierServer::CourierServer(UniqueHandle firstInstance, std::wstring pipeName, BurstRunner& runner)
    : pipe_(std::move(firstInstance)),
      pipeName_(std::move(pipeName)),
      runner_(runner),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void CourierServer::Start() {
    if (pipe_ && stop_) acceptThread_ = StartWorkerThread(&AcceptThread, this);
}

void CourierServer::Stop() {
    if (stop_) SetEvent(stop_.get());
    if (acceptThread_) WaitForSingleObject(acceptThread_.get(), INFINITE);
    acceptThread_.reset();
}

bool CourierServer::WaitForClients(ULONGLONG deadline) {
    std::vector<UniqueHandle> clients;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clients.swap(clientThreads_);
    }
    bool allEnded = true;
    for (const UniqueHandle& thread : clients) {
        const ULONGLONG now = GetTickCount64();
        if (WaitForSingleObject(thread.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0) !=
            WAIT_OBJECT_0) {
            allEnded = false;
        }
    }
    return allEnded;
}

DWORD WINAPI CourierServer::AcceptThread(LPVOID parameter) {
    return ThreadBehindBarrier([&] { static_cast<CourierServer*>(parameter)->Accept(); });
}

// A failure before the job was accepted closes the pipe, and the copy hands
// over again; after it, RunJob has turned it into the outcome.
DWORD WINAPI CourierServer::ClientThread(LPVOID parameter) {
    std::unique_ptr<Client> client(static_cast<Client*>(parameter));
    return ThreadBehindBarrier([&] { client->server->Serve(std::move(client->pipe)); });
}

void CourierServer::Accept() {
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
                                : CreatePipeInstance(pipeName_, false, security_);
        // A failure here loses this client only (its copy sees the pipe
        // break and hands over again), not the courier's listening.
        if (connected) RunBehindBarrier([&] { ServeOnThreadOfItsOwn(std::move(listening)); }, [](CaughtFailure) noexcept {});
        listening = std::move(next);
    }
}

void CourierServer::ServeOnThreadOfItsOwn(UniqueHandle pipe) {
    {
        // Room first: once the thread runs, the server must be able to wait for it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (clientThreads_.size() == clientThreads_.capacity()) clientThreads_.reserve(2 * clientThreads_.size() + 16);
    }
    auto client = std::make_unique<Client>(Client{this, std::move(pipe)});
    UniqueHandle thread = StartWorkerThread(&ClientThread, client.get());
    if (!thread) return;  // the pipe closes with the client: the copy delivers some other way
    client.release();
    std::lock_guard<std::mutex> lock(mutex_);
    clientThreads_.push_back(std::move(thread));
}

namespace {

JobRecord RecordOf(const Job& job, HANDLE pipe) {
    JobRecord record;
    record.recipient = job.command.recipient;
    record.single = job.kind == JobKind::Single;
    if (job.kind == JobKind::Settled) record.settled = job.settled;
    record.startedAt = ClientStartTime(pipe);
    record.turnMs = job.kind == JobKind::Settled ? 0 : TurnMs(job.settings);
    return record;
}

// A single send's copy shows its own box, now rather than with the burst's.
std::string OutcomeFor(const Job& job, const DeliveryResult& result) noexcept {
    return RunBehindBarrier(
        [&] {
            return EncodeOutcome(result.exitCode, job.kind == JobKind::Single && result.exitCode != ExitDelivered
                                                      ? FailureReport(job.command.recipient, result.attempts)
                                                      : std::u16string());
        },
        [&](CaughtFailure) noexcept {
            // No room for the text: the copy tells its code all the same.
            return EncodeOutcome(result.exitCode);
        });
}

}  // namespace

void CourierServer::Serve(UniqueHandle pipe) {
    std::string bytes;
    if (ReadMessage(pipe.get(), bytes, MaxJobBytes, JobReadBoundMs) != PipeResult::Done) return;
    if (!ClientOfThisSession(pipe.get())) return;
    const std::optional<Job> job = DecodeJob(bytes);
    if (!job) return;

    const BurstRunner::Admission admission = runner_.Admit(RecordOf(*job, pipe.get()));
    if (!admission.id) {
        WriteMessage(pipe.get(), EncodeReply(Reply::Refused), ReplyBoundMs);
        return;
    }
    // From here on nothing allocates but the delivery, which is behind its
    // own barrier: a job once admitted always ends, and its copy hears how.
    if (WriteMessage(pipe.get(), EncodeReply(Reply::Accepted, admission.queuedMs), ReplyBoundMs) != PipeResult::Done) {
        // The copy does not know its job was taken and will deliver it
        // itself: not delivering it here keeps it from arriving twice.
        runner_.Withdraw(*admission.id);
        return;
    }
    DeliveryResult result = job->kind == JobKind::Settled
                                ? SettledResult(job->settled)
                                : runner_.RunJob(job->command, job->settings, job->packet, job->sentBefore);
    WriteMessage(pipe.get(), OutcomeFor(*job, result), ReplyBoundMs);
    runner_.Finish(*admission.id, std::move(result));
    // Until the copy has read its outcome and let go of the pipe.
    ReadMessage(pipe.get(), bytes, 16, ReplyBoundMs);
}

}  // namespace netsend
