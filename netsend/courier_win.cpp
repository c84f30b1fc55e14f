#include "netsend/courier_win.h"

#include <windows.h>

#include "netsend/bounded_call_win.h"
#include "netsend/burst_runner_win.h"
#include "netsend/core/burst.h"
#include "netsend/courier_pipe_win.h"
#include "netsend/courier_server_win.h"

namespace netsend {

namespace {

struct OwnRun {
    BurstRunner* runner;
    const OwnJob* job;
    std::size_t id;
};

DWORD WINAPI OwnJobThread(LPVOID parameter) {
    auto& own = *static_cast<OwnRun*>(parameter);
    return ThreadBehindBarrier([&] {
        own.runner->Finish(own.id, own.runner->RunJob(own.job->command, own.job->settings, own.job->packet,
                                                      own.job->sentBefore));
    });
}

JobRecord OwnRecord(const OwnJob& own) {
    JobRecord record;
    record.recipient = own.command.recipient;
    record.own = true;
    record.single = !own.command.group;
    record.settled = own.settled;
    record.startedAt = ProcessStartTime(GetCurrentProcess());
    record.turnMs = own.settled ? 0 : TurnMs(own.settings);
    return record;
}

}  // namespace

int RunCourier(UniqueHandle firstInstance, const std::wstring& pipeName, const OwnJob& own, const Identity& identity,
               std::u16string_view reportNotice) {
    const bool joinable = firstInstance.valid();
    BurstRunner runner(own.settings, identity, joinable);
    // The burst is open, so the courier's own job is always taken.
    const std::size_t ownId = *runner.Admit(OwnRecord(own)).id;
    if (own.settled) runner.Finish(ownId, SettledResult(*own.settled));
    // From the first thread on nothing here throws: the threads use the
    // runner and the server until they end, so no exception may unwind
    // them under them.
    OwnRun run{&runner, &own, ownId};
    UniqueHandle ownThread = own.settled ? UniqueHandle() : StartWorkerThread(&OwnJobThread, &run);
    if (!ownThread && !own.settled) OwnJobThread(&run);
    CourierServer server(std::move(firstInstance), pipeName, runner);
    server.Start();

    runner.WaitUntilClosed();
    // Closed: no job runs and none will be taken. The pipe and the port go
    // first, so that the next burst finds both free while this one reports.
    server.Stop();
    if (ownThread) WaitForSingleObject(ownThread.get(), INFINITE);
    runner.StopPost();

    const int exitCode = runner.Report(ownId, own.settings.ipmsgPort, reportNotice);

    // A copy that connected as the burst closed is still being answered
    // ("refused"); each such answer is bounded. Should one not end even so,
    // the process ends without tearing down what that thread still uses.
    if (!server.WaitForClients(GetTickCount64() + JobReadBoundMs + 2 * ReplyBoundMs)) {
        ExitProcess(static_cast<UINT>(exitCode));
    }
    return exitCode;
}

}  // namespace netsend
