#include "netsend/courier_win.h"

#include <windows.h>

#include <atomic>
#include <memory>

#include "netsend/burst_runner_win.h"
#include "netsend/burst_window_win.h"
#include "netsend/core/burst.h"
#include "netsend/courier_pipe_win.h"
#include "netsend/courier_server_win.h"

namespace netsend {

namespace {

// The burst whose report a crash still shows: no waiting copy backs a job
// the courier has taken, so the courier answers for every one of them.
std::atomic<BurstRunner*> CrashReportOf{nullptr};
std::uint16_t CrashReportPort = 0;

LONG WINAPI ReportBeforeGoingDown(EXCEPTION_POINTERS*) {
    if (BurstRunner* runner = CrashReportOf.exchange(nullptr)) runner->ReportCrash(CrashReportPort);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int RunCourier(UniqueHandle firstInstance, const std::wstring& pipeName, const OwnJob& own, const Identity& identity,
               std::u16string_view reportNotice) {
    const bool joinable = firstInstance.valid();
    // Both live until the process ends: a platform call given up at its
    // bound may still come back to the runner, and a server thread that
    // outlived its bound must find its server.
    auto& runner = *new BurstRunner(own.settings, identity, joinable);
    auto& server = *new CourierServer(std::move(firstInstance), pipeName, runner);
    // A group's one window, from the start: the copies that join the burst
    // are counted in it as they come. A copy that delivers alone (the pipe
    // was not to be had) is one of many such: a box of its own tells only
    // its failure, as a single send's would.
    std::unique_ptr<BurstWindow> window;
    if (own.command.group && joinable) {
        if (!own.command.text.empty()) runner.NoteText(own.command.text);
        window = std::make_unique<BurstWindow>([&runner] { return runner.Progress(); });
    }
    // The burst is open, so the courier's own job is always taken.
    const JobRecord ownRecord = RecordOf(own.command.recipient, true, !own.command.group, own.settled, own.settings,
                                         ProcessStartTime(GetCurrentProcess()));
    const std::size_t ownId = *runner.Admit(ownRecord).id;
    CrashReportPort = own.settings.ipmsgPort;
    CrashReportOf = &runner;
    SetUnhandledExceptionFilter(&ReportBeforeGoingDown);
    // From here on nothing throws: the threads use the runner and the
    // server until the process ends.
    if (own.settled) {
        runner.Finish(ownId, SettledResult(*own.settled));
    } else {
        runner.Start(ownId, own.command, own.settings, own.number, 0);
    }
    server.Start();

    runner.WaitUntilClosed();
    // Closed: no job runs and none will be taken. The pipe and the port go
    // first, so that the next burst finds both free while this one reports;
    // a port that still hears read receipts stays, and the next burst is
    // relayed through it.
    server.Stop();
    if (window == nullptr || !runner.StaysForReceipts()) runner.StopPost();
    const int exitCode = runner.Report(ownId, own.settings.ipmsgPort, reportNotice, window.get());
    runner.StopPostOnceNoneRelayed();
    CrashReportOf = nullptr;
    return exitCode;
}

}  // namespace netsend
