// Starting programs and watching them from outside: jobs that count every
// process a program starts, exact command lines, the delivery tool run and
// its boxes answered, and commands on the Unix side of the platform.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/owners_win.h"

namespace toolkit {

// How StartProcess starts a command line. Every member has its default, so
// that a caller names only what it changes ({.folder = …}).
struct StartOptions {
    std::wstring program = {};  // CreateProcessW's first argument (empty: the command line's first token)
    std::wstring folder = {};   // the current folder of the process (empty: this process's)
    bool inheritHandles = false;
    DWORD creationFlags = 0;  // e.g. CREATE_SUSPENDED
    bool showNormally = false;  // STARTF_USESHOWWINDOW with SW_SHOWNORMAL, as Tavrix asks
};

// What StartProcess hands over. Wine starts a Unix program with no handles
// at all, so `started`, not a handle, says whether the start succeeded, and
// `startError` why not. A caller with no use for the thread resets it.
struct StartedProcess {
    bool started = false;
    DWORD startError = 0;
    UniqueHandle process;
    UniqueHandle thread;
    DWORD processId = 0;
    DWORD threadId = 0;
};

// Every process the toolkit, the tests and the benchmarks start is started here.
StartedProcess StartProcess(std::wstring commandLine, const StartOptions& options = {});

// Every process started in the job, and every one those start in turn, is
// counted here, and none outlives the job.
class Job {
public:
    Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Starts the command line in `folder` (empty: this process's), suspended
    // until it is in the job; its thread handle is closed once it runs.
    StartedProcess Start(std::wstring commandLine, const std::wstring& folder);
    HANDLE Handle() const { return job_.get(); }
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION Accounting() const;
    DWORD Total() const { return Accounting().TotalProcesses; }
    DWORD Active() const { return Accounting().ActiveProcesses; }
    // By the job's own list: asking a process whether it is in a job needs
    // more of the platform than Wine gives.
    bool Holds(DWORD processId) const;
    // Tells the port when a process of the job starts and ends.
    void ReportTo(HANDLE completionPort) const;
    // Ends every process of the job and waits (bounded) until they are gone.
    void EndAll(UINT exitCode);

private:
    UniqueHandle job_;
};

// Starts a command line as Tavrix starts the delivery tool: handles
// inherited, shown normally, not waited for. The process handle, or none.
UniqueHandle StartAsTavrixDoes(std::wstring commandLine);

// A delivery tool's message box, as the watch saw it.
struct SeenBox {
    std::wstring title;
    std::wstring text;
    DWORD shownAfterMs = 0;
    HWND window = nullptr;  // gone by the time the run is over: only to tell windows apart
};

struct ToolRun {
    bool started = false;
    DWORD startError = 0;
    bool timedOut = false;  // killed at the bound
    DWORD exitCode = 0;
    DWORD elapsedMs = 0;
    std::vector<SeenBox> boxes;
};

// `commandLine` goes to CreateProcessW as it is; `folder` is the current
// folder of the tool (empty: this process's). Every box it shows is read
// and answered with OK.
ToolRun RunTool(const std::wstring& commandLine, const std::wstring& folder, DWORD boundMs);

// Several copies started back to back, as a group send starts them, watched
// together; `whileRunning` sees their process handles, still the watch's, on
// every round of the watch (a test may end one of them there).
// `firstIsReady`, if given, holds back the rest until it is true (or the
// bound is over): a test that needs the first copy at work before the
// others come says so there.
std::vector<ToolRun> RunTools(const std::vector<std::wstring>& commandLines, const std::wstring& folder,
                              DWORD boundMs, const std::function<void(const std::vector<HANDLE>&)>& whileRunning = {},
                              const std::function<bool()>& firstIsReady = {});

// The same with every command line run by the file `program` (CreateProcessW's
// first argument), so that a line can begin with the bare program token its
// caller writes ("Netsend.exe /…") whatever file that token would find.
std::vector<ToolRun> RunToolsAs(const std::wstring& program, const std::vector<std::wstring>& commandLines,
                                const std::wstring& folder, DWORD boundMs,
                                const std::function<void(const std::vector<HANDLE>&)>& whileRunning = {},
                                const std::function<bool()>& firstIsReady = {});

// This program's arguments, its own name first.
std::vector<std::wstring> CommandLineArguments();

// Runs a shell command on the Unix side of the platform and returns its exit
// status once it has finished (-1 if it could not be started or did not end
// within the bound).
int UnixExitStatus(std::string_view shellCommand, DWORD boundMs = 30000);
// The same, true if it finished with status 0.
inline bool RunOnUnixSide(std::string_view shellCommand) { return UnixExitStatus(shellCommand) == 0; }
std::wstring WindowsPathOfUnix(std::string_view unixPath);
// A Windows path as the Unix side names it, through Wine's own converter
// (empty where there is none).
std::string UnixPathOf(const std::wstring& windowsPath);

}  // namespace toolkit
