// The courier of a burst and the hand-over to it, over the pipe of
// courier_pipe_win.h. The pipe admits local clients only, of this user (its
// DACL) and of this session (checked for each client); every job is read
// with the same parsers as a command line and a Netsend.ini. A copy hands
// its job only to this user's own courier and waits for the outcome no
// longer than the job can take.
#include <windows.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "netsend/bounded_call_win.h"
#include "netsend/core/delivery.h"
#include "netsend/core/handover.h"
#include "netsend/core/outcome.h"
#include "netsend/core/text.h"
#include "netsend/courier_pipe_win.h"
#include "netsend/courier_win.h"
#include "netsend/interruption_win.h"
#include "netsend/message_box_win.h"
#include "netsend/packet_store_win.h"
#include "netsend/report_file_win.h"
#include "netsend/transports_win.h"
#include "win/callback_barrier_win.h"
#include "win/owners_win.h"

namespace netsend {

namespace {

// A burst ends this long after its last job, unless another comes: a group
// send starts its copies some tens of milliseconds apart.
constexpr std::uint32_t QuietMs = 500;
// Longer while the courier's own line is the only one: only a group's copy
// becomes a courier (a single send delivers alone), and its own line may be
// settled at once (this PC, a blank line) while the next copy is still
// starting on a loaded machine; a courier that closed then would split the
// group into two bursts and two counts. A group of one line pays it once.
constexpr std::uint32_t AloneQuietMs = 2000;
// A courier reads a job, and a copy hears whether it was taken, within these.
constexpr DWORD JobReadBoundMs = 3000;
constexpr DWORD ReplyBoundMs = 3000;
// How long a copy waits for a free pipe instance before it tries again.
constexpr DWORD PipeBusyWaitMs = 1000;

class Courier {
public:
    // `reportNotice`, if any, closes the burst's box.
    Courier(UniqueHandle firstInstance, std::wstring pipeName, const Settings& settings, const Identity& identity,
            std::u16string_view reportNotice = {})
        : pipe_(std::move(firstInstance)),
          pipeName_(std::move(pipeName)),
          identity_(identity),
          reportNotice_(reportNotice),
          post_(settings.ipmsgPort, settings.portWaitMs),
          // Without a pipe nobody can join: it ends with its own job.
          burst_(pipe_ ? QuietMs : 0, pipe_ ? AloneQuietMs : 0, GetTickCount64()),
          changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    // The courier's own job: the command's delivery, or a result known already.
    // `packet` and `sentBefore` as in Job.
    int Run(const Command& command, const Settings& settings, std::optional<Settled> settled = std::nullopt,
            std::uint32_t packet = 0, bool sentBefore = false);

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
        std::uint32_t packet;
        bool sentBefore;
    };

    // Always a result: a failure caught on the way is the "other" failure.
    DeliveryResult RunJob(const Command& command, const Settings& settings, std::uint32_t packet,
                          bool sentBefore) noexcept;
    void Finish(std::size_t id, DeliveryResult result) {
        std::lock_guard<std::mutex> lock(mutex_);
        burst_.Finish(id, std::move(result), GetTickCount64());
        SetEvent(changed_.get());
    }
    void Accept();
    void ServeOnThreadOfItsOwn(UniqueHandle pipe);
    void Serve(UniqueHandle pipe);
    int Report(std::size_t ownId, std::uint16_t ipmsgPort) noexcept;

    static DWORD WINAPI AcceptThread(LPVOID parameter) {
        return ThreadBehindBarrier([&] { static_cast<Courier*>(parameter)->Accept(); });
    }
    // A failure before the job was accepted closes the pipe, and the copy
    // hands over again; after it, RunJob has turned it into the outcome.
    static DWORD WINAPI ClientThread(LPVOID parameter) {
        std::unique_ptr<Client> client(static_cast<Client*>(parameter));
        return ThreadBehindBarrier([&] { client->courier->Serve(std::move(client->pipe)); });
    }
    static DWORD WINAPI OwnJobThread(LPVOID parameter) {
        auto& job = *static_cast<OwnJob*>(parameter);
        return ThreadBehindBarrier([&] {
            job.courier->Finish(job.id, job.courier->RunJob(*job.command, *job.settings, job.packet, job.sentBefore));
        });
    }

    UniqueHandle pipe_;  // the listening instance, null when the courier serves only itself
    std::wstring pipeName_;
    PipeSecurity security_;
    Identity identity_;
    std::u16string reportNotice_;
    IpmsgPost post_;
    std::mutex mutex_;  // guards burst_ and clientThreads_
    Burst burst_;
    UniqueHandle changed_;  // auto-reset: a job came or ended
    UniqueHandle stop_;     // manual-reset: the burst is closed
    std::vector<UniqueHandle> clientThreads_;  // the courier must outlive them
};

class Courier::Transports final : public TransportRunner {
public:
    Transports(Courier& courier, const Settings& settings, Signature signature, std::uint32_t packet, bool sentBefore)
        : courier_(courier),
          settings_(settings),
          signature_(std::move(signature)),
          packet_(packet),
          sentBefore_(sentBefore) {}

    // A failure caught here ends this way of delivery only: the next in the
    // order is still tried.
    TransportOutcome Run(Transport transport, std::u16string_view recipient, std::u16string_view text) override {
        return RunBehindBarrier([&] { return RunUnguarded(transport, recipient, text); },
                                [](CaughtFailure failure) noexcept {
                                    return InterruptedOutcome(failure == CaughtFailure::OutOfMemory);
                                });
    }

private:
    TransportOutcome RunUnguarded(Transport transport, std::u16string_view recipient, std::u16string_view text) {
        if (transport == Transport::Ipmsg) {
            return courier_.post_.Deliver(settings_, signature_, recipient, text, packet_, sentBefore_);
        }
        // Every call on a thread of its own, none queued behind another: a PC
        // behind a firewall holds its call until the bound, and a queue of
        // such calls would keep PCs that answer at once waiting for a turn.
        return DeliverByWtsHere(settings_, signature_, recipient, text);
    }

    Courier& courier_;
    const Settings& settings_;
    Signature signature_;
    std::uint32_t packet_;
    bool sentBefore_;
};

DeliveryResult Courier::RunJob(const Command& command, const Settings& settings, std::uint32_t packet,
                               bool sentBefore) noexcept {
    return RunBehindBarrier(
        [&] {
            Signature signature;
            signature.sender = settings.senderName.empty() ? identity_.userName : settings.senderName;
            signature.host = identity_.host;
            Transports transports(*this, settings, signature, packet, sentBefore);
            return Deliver(settings.transports, transports, command.recipient, command.text);
        },
        [](CaughtFailure) noexcept {
            // Outside every way of delivery, so no reason to give: there may
            // be no room left to write one.
            DeliveryResult interrupted;
            interrupted.exitCode = ExitCodeFor(Failure::Other);
            return interrupted;
        });
}

void Courier::Accept() {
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

void Courier::ServeOnThreadOfItsOwn(UniqueHandle pipe) {
    {
        // Room first: once the thread runs, the courier must be able to wait for it.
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

void Courier::Serve(UniqueHandle pipe) {
    std::string bytes;
    if (ReadMessage(pipe.get(), bytes, MaxJobBytes, JobReadBoundMs) != PipeResult::Done) return;
    if (!ClientOfThisSession(pipe.get())) return;
    const std::optional<Job> job = DecodeJob(bytes);
    if (!job) return;

    JobRecord record;
    record.recipient = job->command.recipient;
    record.single = job->kind == JobKind::Single;
    if (job->kind == JobKind::Settled) record.settled = job->settled;
    record.startedAt = ClientStartTime(pipe.get());
    record.turnMs = job->kind == JobKind::Settled ? 0 : TurnMs(job->settings);
    std::optional<std::size_t> id;
    std::uint32_t queuedMs = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (job->kind != JobKind::Settled) queuedMs = burst_.QueuedMs(job->command.recipient);
        id = burst_.Admit(std::move(record), GetTickCount64());
        SetEvent(changed_.get());
    }
    if (!id) {
        WriteMessage(pipe.get(), EncodeReply(Reply::Refused), ReplyBoundMs);
        return;
    }
    // From here on nothing allocates but the delivery, which is behind its
    // own barrier: a job once admitted always ends, and its copy hears how.
    if (WriteMessage(pipe.get(), EncodeReply(Reply::Accepted, queuedMs), ReplyBoundMs) != PipeResult::Done) {
        // The copy does not know its job was taken and will deliver it
        // itself: not delivering it here keeps it from arriving twice.
        std::lock_guard<std::mutex> lock(mutex_);
        burst_.Withdraw(*id, GetTickCount64());
        SetEvent(changed_.get());
        return;
    }
    DeliveryResult result =
        job->kind == JobKind::Settled ? SettledResult(job->settled)
                                      : RunJob(job->command, job->settings, job->packet, job->sentBefore);
    // A single send's copy shows its own box, now rather than with the burst's.
    const std::string outcome = RunBehindBarrier(
        [&] {
            return EncodeOutcome(result.exitCode,
                                 job->kind == JobKind::Single && result.exitCode != ExitDelivered
                                     ? FailureReport(job->command.recipient, result.attempts)
                                     : std::u16string());
        },
        [&](CaughtFailure) noexcept {
            // No room for the text: the copy tells its code all the same.
            return EncodeOutcome(result.exitCode);
        });
    WriteMessage(pipe.get(), outcome, ReplyBoundMs);
    Finish(*id, std::move(result));
    // Until the copy has read its outcome and let go of the pipe.
    ReadMessage(pipe.get(), bytes, 16, ReplyBoundMs);
}

int Courier::Report(std::size_t ownId, std::uint16_t ipmsgPort) noexcept {
    return RunBehindBarrier(
        [&] {
            std::vector<JobRecord> jobs;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs = burst_.Jobs();
            }
            if (const std::optional<BurstReport> report = ReportBurst(jobs, ipmsgPort)) {
                std::u16string text = report->text;
                if (!report->whole.empty()) {
                    const std::optional<std::u16string> saved = SaveWholeReport(report->whole);
                    text += saved ? SavedReportNotice(*saved) : UnsavedReportNotice();
                }
                if (!reportNotice_.empty()) text += u"\r\n\r\n" + reportNotice_;
                ShowMessageBox(text, report->title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
            }
            return jobs[ownId].result.exitCode;
        },
        [](CaughtFailure failure) noexcept {
            ShowInterruption(failure);
            return ExitCodeFor(Failure::Other);
        });
}

int Courier::Run(const Command& command, const Settings& settings, std::optional<Settled> settled,
                 std::uint32_t packet, bool sentBefore) {
    std::size_t ownId = 0;
    {
        JobRecord record;
        record.recipient = command.recipient;
        record.own = true;
        record.single = !command.group;
        record.settled = settled;
        record.startedAt = ProcessStartTime(GetCurrentProcess());
        record.turnMs = settled ? 0 : TurnMs(settings);
        std::lock_guard<std::mutex> lock(mutex_);
        ownId = *burst_.Admit(std::move(record), GetTickCount64());
    }
    if (settled) Finish(ownId, SettledResult(*settled));
    // From the first thread on nothing here throws: the threads use this
    // courier until they end, so no exception may unwind it under them.
    OwnJob own{this, &command, &settings, ownId, packet, sentBefore};
    UniqueHandle ownThread = settled ? UniqueHandle() : StartWorkerThread(&OwnJobThread, &own);
    if (!ownThread && !settled) OwnJobThread(&own);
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

    const int exitCode = Report(ownId, settings.ipmsgPort);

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

// The outcome of one try to hand the job over; `waitedMs`, for an overdue
// outcome, is how long the copy waited for it.
struct Try {
    HandOverEvent event = HandOverEvent::Vanished;
    int exitCode = ExitDelivered;
    std::uint64_t waitedMs = 0;
    std::u16string text = {};  // a single send's box, when it failed
};

Try TryHandOver(const std::wstring& name, const std::string& job, const Settings& settings, PSID user) {
    DWORD error = 0;
    const UniqueHandle pipe = OpenCourierPipe(name, error);
    if (!pipe) {
        if (error == ERROR_FILE_NOT_FOUND) return {HandOverEvent::NoCourier};
        if (error != ERROR_PIPE_BUSY) return {HandOverEvent::Vanished};
        if (WaitNamedPipeW(name.c_str(), PipeBusyWaitMs)) return {HandOverEvent::Busy};
        return {GetLastError() == ERROR_FILE_NOT_FOUND ? HandOverEvent::NoCourier : HandOverEvent::Stalled};
    }
    // Before a word of the job goes out.
    DWORD ownSession = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &ownSession);
    if (!IsOurCourier(ServerOf(pipe.get(), user), ownSession)) return {HandOverEvent::NotOurs};

    if (WriteMessage(pipe.get(), job, ReplyBoundMs) != PipeResult::Done) return {HandOverEvent::Vanished};
    std::string answer;
    if (ReadMessage(pipe.get(), answer, 16, ReplyBoundMs) != PipeResult::Done) return {HandOverEvent::Vanished};
    const std::optional<Answer> reply = DecodeReply(answer);
    if (!reply) return {HandOverEvent::Vanished};
    if (reply->reply == Reply::Refused) return {HandOverEvent::Refused};

    const std::uint64_t boundMs = OutcomeBoundMs(settings, reply->queuedMs);
    const PipeResult got = ReadMessage(pipe.get(), answer, MaxOutcomeBytes, static_cast<DWORD>(boundMs));
    if (got == PipeResult::TimedOut) return {HandOverEvent::Overdue, ExitDelivered, boundMs};
    if (got != PipeResult::Done) return {HandOverEvent::LostAfterAccepted};
    std::optional<CopyOutcome> outcome = DecodeCopyOutcome(answer);
    if (!outcome) return {HandOverEvent::LostAfterAccepted};
    return {HandOverEvent::Outcome, outcome->exitCode, 0, std::move(outcome->text)};
}

int ShowCopyBox(const CopyBox& box) {
    ShowMessageBox(box.text, box.title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return box.exitCode;
}

}  // namespace

namespace {

// A number of this user's for the copy's IP Messenger message; 0 when it
// goes by no IP Messenger.
std::uint32_t MessageNumber(const Settings& settings) {
    if (std::find(settings.transports.begin(), settings.transports.end(), Transport::Ipmsg) == settings.transports.end()) {
        return 0;
    }
    PacketStoreOfThisUser store;
    return store.Reserve(1, static_cast<std::uint64_t>(std::time(nullptr)));
}

int HandOverOrRun(const Command& command, std::optional<Settled> settled, const Settings& settings,
                  const Identity& identity) {
    const std::wstring name = PipeName(settings.ipmsgPort);
    // The message's number is its own from the start: should the courier go
    // away after taking it, whoever delivers it next sends it under the
    // same number, which a receiver that has shown it drops.
    const std::uint32_t packet = settled ? 0 : MessageNumber(settings);
    bool sentBefore = false;
    std::string job = settled ? EncodeSettledJob(*settled, command.recipient)
                              : EncodeJob(command.recipient, command.text, settings, !command.group, packet);
    // Whom the pipe's owner must be; unknown, it vouches for nobody.
    const std::vector<BYTE> user = ProcessUser(GetCurrentProcess());
    const std::uint64_t start = GetTickCount64();
    HandOver plan(start, BusyBoundMs(settings));
    Try last = TryHandOver(name, job, settings, UserSid(user));
    while (true) {
        if (last.event == HandOverEvent::LostAfterAccepted && !settled && !sentBefore) {
            sentBefore = true;
            job = EncodeJob(command.recipient, command.text, settings, !command.group, packet, true);
        }
        HandOverMove move = plan.After(last.event, GetTickCount64());
        // A single send waits for no company: with no courier to take it, it
        // delivers at once, by itself.
        if (move == HandOverMove::BecomeCourier && !command.group) move = HandOverMove::DeliverAlone;
        switch (move) {
            case HandOverMove::Done:
                if (!command.group && !last.text.empty()) {
                    ShowMessageBox(last.text, NotDeliveredTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
                }
                return last.exitCode;
            case HandOverMove::BecomeCourier: {
                PipeSecurity security;
                if (UniqueHandle first = CreatePipeInstance(name, true, security)) {
                    Courier courier(std::move(first), name, settings, identity);
                    return courier.Run(command, settings, settled, packet, sentBefore);
                }
                break;  // another copy was quicker: hand over to it
            }
            case HandOverMove::TryAgain: break;
            case HandOverMove::DeliverAlone: {
                Courier courier(UniqueHandle(), name, settings, identity,
                                plan.PipeNotOurs() ? PipeNotOursNotice : std::u16string_view());
                return courier.Run(command, settings, settled, packet, sentBefore);
            }
            case HandOverMove::ReportBusyCourier:
                return ShowCopyBox(BusyCourierBox(command.recipient, GetTickCount64() - start));
            case HandOverMove::ReportSilentCourier:
                return ShowCopyBox(SilentCourierBox(command.recipient, last.waitedMs));
        }
        last = TryHandOver(name, job, settings, UserSid(user));
    }
}

}  // namespace

int DeliverThroughCourier(const Command& command, const Settings& settings, const Identity& identity) {
    return HandOverOrRun(command, std::nullopt, settings, identity);
}

int SettleThroughCourier(Settled settled, std::u16string_view recipient, const Settings& settings,
                         const Identity& identity) {
    Command command;
    command.kind = CommandKind::Send;
    command.recipient = recipient;
    command.group = true;
    return HandOverOrRun(command, settled, settings, identity);
}

}  // namespace netsend
