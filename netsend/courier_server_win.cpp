// The pipe admits local clients only, of this user (its DACL) and of this
// session (checked for each client).
#include "netsend/courier_server_win.h"

#include <algorithm>
#include <optional>

#include "netsend/core/burst.h"
#include "netsend/core/handover_wire.h"
#include "netsend/threads_win.h"
#include "win/callback_barrier_win.h"

namespace netsend {

namespace {

// Instances listening at any time: copies start some milliseconds apart and
// each is served in as few, so a handful never leaves one waiting.
constexpr int ListeningInstances = 8;

// Completion keys.
constexpr ULONG_PTR PipeIo = 1;
constexpr ULONG_PTR OutcomeReady = 2;  // posted, with the connection as its OVERLAPPED
constexpr ULONG_PTR StopServing = 3;

// How long Stop() waits for the I/O it cancelled to come back.
constexpr DWORD StopBoundMs = 3000;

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

struct CourierServer::Connection {
    enum class Stage { Listening, Reading, Replying, Waiting, Telling, Draining };

    UniqueHandle pipe;
    OVERLAPPED overlapped{};
    Stage stage = Stage::Listening;
    bool pending = false;        // I/O in flight: the OVERLAPPED and bytes are the platform's
    std::uint64_t deadline = 0;  // of that I/O; 0: none
    std::string bytes;
    std::optional<Job> job;
    std::size_t id = 0;
    std::uint32_t queuedMs = 0;
    bool accepted = false;
    std::string outcome;  // written by the runner's callback before it posts OutcomeReady
};

CourierServer::CourierServer(UniqueHandle firstInstance, std::wstring pipeName, BurstRunner& runner)
    : first_(std::move(firstInstance)), pipeName_(std::move(pipeName)), runner_(runner) {}

CourierServer::~CourierServer() { Stop(); }

void CourierServer::Start() {
    if (!first_) return;
    port_.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!port_) return;
    thread_ = StartThread(WorkerStackBytes, [this] { Serve(); });
}

void CourierServer::Stop() {
    if (!thread_) return;
    stopping_ = true;
    PostQueuedCompletionStatus(port_.get(), 0, StopServing, nullptr);
    WaitForSingleObject(thread_.get(), StopBoundMs + 2000);
    thread_.reset();
}

// Starts an overlapped step; false (and nothing in flight) when it failed at once.
bool CourierServer::Begin(Connection& connection, BOOL started, DWORD boundMs) {
    if (!started && GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) return false;
    connection.pending = true;
    connection.deadline = boundMs == 0 ? 0 : GetTickCount64() + boundMs;
    return true;
}

void CourierServer::AddListening() {
    auto connection = std::make_unique<Connection>();
    if (first_) {
        connection->pipe = std::move(first_);
    } else {
        connection->pipe = CreatePipeInstance(pipeName_, false, security_);
    }
    if (!connection->pipe || !CreateIoCompletionPort(connection->pipe.get(), port_.get(), PipeIo, 0)) return;
    connections_.push_back(std::move(connection));
    Listen(*connections_.back());
}

void CourierServer::Listen(Connection& connection) {
    UniqueHandle pipe = std::move(connection.pipe);
    connection = Connection{};
    connection.pipe = std::move(pipe);
    ++listening_;
    if (ConnectNamedPipe(connection.pipe.get(), &connection.overlapped)) {
        connection.pending = true;  // its completion comes all the same
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        connection.pending = true;
    } else if (error == ERROR_PIPE_CONNECTED) {
        OnCompleted(connection, true, 0);  // a copy came between the instance and the call: no completion comes
    } else {
        // A client that came and went already (ERROR_NO_DATA), or a broken instance.
        OnCompleted(connection, false, 0);
    }
}

void CourierServer::OnCompleted(Connection& connection, bool ok, DWORD bytes) {
    connection.pending = false;
    connection.deadline = 0;
    using Stage = Connection::Stage;
    switch (connection.stage) {
        case Stage::Listening:
            --listening_;
            // The next instance is there before this one is served, so a copy
            // that comes meanwhile finds one.
            if (!stopping_ && listening_ < ListeningInstances) AddListening();
            if (!ok) return Recycle(connection);
            connection.stage = Stage::Reading;
            connection.bytes.resize(MaxJobBytes + 1);
            if (!Begin(connection,
                       ReadFile(connection.pipe.get(), connection.bytes.data(), static_cast<DWORD>(connection.bytes.size()),
                                nullptr, &connection.overlapped),
                       JobReadBoundMs)) {
                Recycle(connection);
            }
            return;
        case Stage::Reading:
            if (!ok || bytes > MaxJobBytes) return Recycle(connection);
            connection.bytes.resize(bytes);
            return OnJob(connection);
        case Stage::Replying: return OnReplied(connection, ok);
        case Stage::Waiting: return Tell(connection);
        case Stage::Telling: return Drain(connection);
        case Stage::Draining: return Recycle(connection);
    }
}

void CourierServer::OnJob(Connection& connection) {
    if (!ClientOfThisSession(connection.pipe.get())) return Recycle(connection);
    connection.job = DecodeJob(connection.bytes);
    if (!connection.job) return Recycle(connection);
    const Job& job = *connection.job;
    const BurstRunner::Admission admission =
        runner_.Admit(RecordOf(job.command.recipient, false, job.kind == JobKind::Single,
                               job.kind == JobKind::Settled ? std::optional<Settled>(job.settled) : std::nullopt,
                               job.settings, ClientStartTime(connection.pipe.get())));
    connection.accepted = admission.id.has_value();
    connection.id = admission.id.value_or(0);
    connection.queuedMs = admission.queuedMs;
    connection.bytes = connection.accepted ? EncodeReply(Reply::Accepted, admission.queuedMs) : EncodeReply(Reply::Refused);
    connection.stage = Connection::Stage::Replying;
    if (!Begin(connection,
               WriteFile(connection.pipe.get(), connection.bytes.data(), static_cast<DWORD>(connection.bytes.size()),
                         nullptr, &connection.overlapped),
               ReplyBoundMs)) {
        OnReplied(connection, false);
    }
}

// Nothing throws from here until the job is started: a job once admitted
// always ends, and its copy (if it waits) hears how.
void CourierServer::OnReplied(Connection& connection, bool ok) {
    connection.pending = false;
    if (!connection.accepted) return Drain(connection);
    if (!ok) {
        // The copy does not know its job was taken and will deliver it
        // itself: not delivering it here keeps it from arriving twice.
        runner_.Withdraw(connection.id);
        return Recycle(connection);
    }
    const Job& job = *connection.job;
    switch (job.kind) {
        case JobKind::Settled:
            // A copy that showed the message here still knows its text.
            if (!job.command.text.empty()) runner_.NoteText(job.command.text);
            runner_.Finish(connection.id, SettledResult(job.settled));
            return Drain(connection);
        case JobKind::Group:
            runner_.Start(connection.id, job.command, job.settings, job.number, connection.queuedMs);
            return Drain(connection);
        case JobKind::Single: {
            connection.stage = Connection::Stage::Waiting;
            Connection* waiting = &connection;
            HANDLE port = port_.get();
            runner_.Start(connection.id, job.command, job.settings, job.number, connection.queuedMs,
                          [waiting, port](const DeliveryResult& result) {
                              waiting->outcome = OutcomeFor(*waiting->job, result);
                              PostQueuedCompletionStatus(port, 0, OutcomeReady, reinterpret_cast<OVERLAPPED*>(waiting));
                          });
            return;
        }
    }
}

void CourierServer::Tell(Connection& connection) {
    connection.stage = Connection::Stage::Telling;
    connection.bytes = std::move(connection.outcome);
    if (!Begin(connection,
               WriteFile(connection.pipe.get(), connection.bytes.data(), static_cast<DWORD>(connection.bytes.size()),
                         nullptr, &connection.overlapped),
               ReplyBoundMs)) {
        Drain(connection);
    }
}

// Until the copy has read what it was told and let go of the pipe: a
// disconnect before would throw the answer away unread.
void CourierServer::Drain(Connection& connection) {
    connection.stage = Connection::Stage::Draining;
    connection.bytes.resize(16);
    if (!Begin(connection,
               ReadFile(connection.pipe.get(), connection.bytes.data(), static_cast<DWORD>(connection.bytes.size()),
                        nullptr, &connection.overlapped),
               ReplyBoundMs)) {
        Recycle(connection);
    }
}

// The instance listens again, or goes when enough others listen.
void CourierServer::Recycle(Connection& connection) {
    connection.pending = false;
    DisconnectNamedPipe(connection.pipe.get());
    if (!stopping_ && listening_ < ListeningInstances) return Listen(connection);
    connection.pipe.reset();
}

void CourierServer::CancelOverdue(std::uint64_t now) {
    for (const auto& connection : connections_) {
        if (!connection->pending || connection->deadline == 0 || now < connection->deadline) continue;
        connection->deadline = 0;
        // Its completion comes, as aborted (or as it ended, if it ended just now).
        CancelIoEx(connection->pipe.get(), &connection->overlapped);
    }
}

DWORD CourierServer::NextWakeMs(std::uint64_t now) const {
    std::uint64_t soonest = 0;
    for (const auto& connection : connections_) {
        if (connection->pending && connection->deadline != 0 && (soonest == 0 || connection->deadline < soonest)) {
            soonest = connection->deadline;
        }
    }
    if (soonest == 0) return INFINITE;
    return soonest > now ? static_cast<DWORD>(soonest - now) : 0;
}

void CourierServer::Serve() {
    for (int i = 0; i < ListeningInstances && !stopping_; ++i) AddListening();
    std::uint64_t stopBy = 0;
    while (true) {
        const std::uint64_t now = GetTickCount64();
        CancelOverdue(now);
        connections_.remove_if([](const std::unique_ptr<Connection>& c) { return !c->pending && !c->pipe && c->stage != Connection::Stage::Waiting; });
        const bool anyInFlight = std::any_of(connections_.begin(), connections_.end(), [](const auto& c) {
            return c->pending || c->stage == Connection::Stage::Waiting;
        });
        if (stopBy != 0 && (!anyInFlight || now >= stopBy)) {
            // What the platform may still write into stays where it is.
            for (auto& connection : connections_) {
                if (connection->pending) static_cast<void>(connection.release());
            }
            return;
        }
        DWORD waitMs = NextWakeMs(now);
        if (stopBy != 0) waitMs = std::min<DWORD>(waitMs, static_cast<DWORD>(stopBy > now ? stopBy - now : 0));

        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const bool ok = GetQueuedCompletionStatus(port_.get(), &bytes, &key, &overlapped, waitMs) != FALSE;
        if (overlapped == nullptr && key != StopServing) continue;  // timed out: the bounds run above
        switch (key) {
            case StopServing:
                stopBy = GetTickCount64() + StopBoundMs;
                for (const auto& connection : connections_) {
                    if (connection->pending) CancelIoEx(connection->pipe.get(), &connection->overlapped);
                }
                break;
            case OutcomeReady: {
                auto* connection = reinterpret_cast<Connection*>(overlapped);
                if (stopping_) {
                    connection->stage = Connection::Stage::Draining;
                    Recycle(*connection);
                } else {
                    Tell(*connection);
                }
                break;
            }
            case PipeIo: {
                Connection* connection = CONTAINING_RECORD(overlapped, Connection, overlapped);
                if (stopping_) {
                    connection->pending = false;
                    if (connection->stage == Connection::Stage::Listening) --listening_;
                    connection->pipe.reset();
                } else {
                    OnCompleted(*connection, ok, bytes);
                }
                break;
            }
            default: break;
        }
    }
}

}  // namespace netsend
