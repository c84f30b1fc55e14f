/*
 * Starts programs and follows them until they end, with StartProcess beneath every start. Job ties
 * a process and its descendants together for counting and ending. RunTool and RunTools lead to
 * RunToolsAs, which starts the copies and then polls them all in one loop, answering their boxes,
 * noting exits and killing those past the bound. UnixExitStatus learns of a shell command's end
 * through a marker file.
 */
#include "tests/toolkit/processes_win.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

#include "tests/toolkit/files_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/windows_win.h"

namespace toolkit {

namespace {
struct ProcessHeapRelease {
    void operator()(char* memory) const { HeapFree(GetProcessHeap(), 0, memory); }
};
}  // namespace

// The command line is taken by value because CreateProcessW may write into the buffer it is given.
StartedProcess StartProcess(std::wstring commandLine, const StartOptions& options) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (options.showNormally) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWNORMAL;
    }
    PROCESS_INFORMATION info{};
    StartedProcess result;
    result.started = CreateProcessW(options.program.empty() ? nullptr : options.program.c_str(), commandLine.data(),
                                    nullptr, nullptr, options.inheritHandles, options.creationFlags, nullptr,
                                    options.folder.empty() ? nullptr : options.folder.c_str(), &startup, &info);
    if (!result.started) {
        // Read at once, before another call can replace the error code.
        result.startError = GetLastError();
        return result;
    }
    result.process.reset(info.hProcess);
    result.thread.reset(info.hThread);
    result.processId = info.dwProcessId;
    result.threadId = info.dwThreadId;
    return result;
}

Job::Job() : job_(CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // With this limit, closing the job's last handle ends whatever still runs in it, so a test
    // that stops early leaves no processes behind.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

StartedProcess Job::Start(std::wstring commandLine, const std::wstring& folder) {
    // Running at once, the process could start children before it was assigned to the job, and
    // those would be missing from the counts.
    StartedProcess started =
        StartProcess(std::move(commandLine), {.folder = folder, .creationFlags = CREATE_SUSPENDED});
    if (!started.started) return started;
    AssignProcessToJobObject(job_.get(), started.process.get());
    ResumeThread(started.thread.get());
    started.thread.reset();
    return started;
}

JOBOBJECT_BASIC_ACCOUNTING_INFORMATION Job::Accounting() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
    return info;
}

bool Job::Holds(DWORD processId) const {
    // The system's structure ends in an array declared with one element, so it is laid over a
    // larger buffer: the first two slots have room for its two DWORD counts, the other 4096 for
    // process ids.
    std::vector<ULONG_PTR> buffer(2 + 4096);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    list->NumberOfAssignedProcesses = 4096;
    if (!QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, list,
                                   static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), nullptr)) {
        return false;
    }
    return std::find(list->ProcessIdList, list->ProcessIdList + list->NumberOfProcessIdsInList, processId) !=
           list->ProcessIdList + list->NumberOfProcessIdsInList;
}

void Job::ReportTo(HANDLE completionPort) const {
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    // The job's handle serves as the key, so a port that serves several jobs can tell which one a
    // message is about.
    association.CompletionKey = job_.get();
    association.CompletionPort = completionPort;
    SetInformationJobObject(job_.get(), JobObjectAssociateCompletionPortInformation, &association, sizeof association);
}

void Job::EndAll(UINT exitCode) {
    TerminateJobObject(job_.get(), exitCode);
    // Waits on the job's own count, so descendants are waited for as well as the processes started
    // directly.
    WaitUntil([&] { return Active() == 0; }, 10s);
}

UniqueHandle StartAsTavrixDoes(std::wstring commandLine) {
    return StartProcess(std::move(commandLine),
                        {.inheritHandles = true, .creationFlags = NORMAL_PRIORITY_CLASS, .showNormally = true})
        .process;
}

std::vector<ToolRun> RunTools(const std::vector<std::wstring>& commandLines, const std::wstring& folder,
                              DWORD boundMs, const std::function<void(const std::vector<HANDLE>&)>& whileRunning,
                              const std::function<bool()>& firstIsReady) {
    return RunToolsAs(L"", commandLines, folder, boundMs, whileRunning, firstIsReady);
}

std::vector<ToolRun> RunToolsAs(const std::wstring& program, const std::vector<std::wstring>& commandLines,
                                const std::wstring& folder, DWORD boundMs,
                                const std::function<void(const std::vector<HANDLE>&)>& whileRunning,
                                const std::function<bool()>& firstIsReady) {
    std::vector<ToolRun> runs(commandLines.size());
    // The vectors share one index per command line. Handles stay owned here until the function
    // returns, which keeps the raw ones in `processes` valid and stops the system from reusing
    // their process ids during the watch. A copy that failed to start keeps a null handle, and the
    // watch skips it.
    std::vector<UniqueHandle> owned(commandLines.size());
    std::vector<HANDLE> processes(commandLines.size(), nullptr);  // the same, as `whileRunning` sees them
    std::vector<DWORD> ids(commandLines.size(), 0);
    std::vector<ULONGLONG> starts(commandLines.size(), 0);
    const StartOptions options{.program = program, .folder = folder, .showNormally = true};
    for (std::size_t i = 0; i < commandLines.size(); ++i) {
        std::wstring command = commandLines[i];
        starts[i] = GetTickCount64();
        StartedProcess copy = StartProcess(std::move(command), options);
        if (!copy.started) {
            runs[i].startError = copy.startError;
            continue;
        }
        runs[i].started = true;
        copy.thread.reset();
        processes[i] = copy.process.get();
        ids[i] = copy.processId;
        owned[i] = std::move(copy.process);
        if (i == 0 && firstIsReady) {
            // Stops when the first copy is ready, the bound is spent or the copy has ended. The 10
            // ms wait on its process is also the pause between tries.
            while (!firstIsReady() && GetTickCount64() - starts[0] < boundMs &&
                   WaitForSingleObject(processes[0], 10) == WAIT_TIMEOUT) {
            }
        }
    }
    // A box can still be visible on the round after its answer; remembering its window keeps it
    // from being recorded and answered twice.
    std::vector<HWND> answered;
    std::vector<bool> ended(commandLines.size(), false);
    while (true) {
        bool running = false;
        // Times are taken once a round, so they tell when the watch saw something: a copy started
        // at 1000 and found ended at 1230 gets 230 ms.
        const ULONGLONG now = GetTickCount64();
        for (std::size_t i = 0; i < processes.size(); ++i) {
            if (processes[i] == nullptr || ended[i]) continue;
            // Checked before the bound, so with a bound of 5000 a copy found ended at 5003 counts
            // as finished and not as timed out.
            if (WaitForSingleObject(processes[i], 0) == WAIT_OBJECT_0) {
                ended[i] = true;
                runs[i].elapsedMs = static_cast<DWORD>(now - starts[i]);
                GetExitCodeProcess(processes[i], &runs[i].exitCode);
                continue;
            }
            if (now - starts[i] > boundMs) {
                runs[i].timedOut = true;
                // TerminateProcess returns before the process is gone, hence the wait. The exit
                // code is not read here and stays 0, so callers must look at timedOut first.
                TerminateProcess(processes[i], 255);
                WaitForSingleObject(processes[i], 5000);
                ended[i] = true;
                continue;
            }
            running = true;
            for (HWND box : VisibleDialogs(ids[i])) {
                if (std::find(answered.begin(), answered.end(), box) != answered.end()) continue;
                answered.push_back(box);
                const MessageBoxContent content = ReadMessageBox(box);
                runs[i].boxes.push_back({content.title, content.text, static_cast<DWORD>(now - starts[i]), box});
                AnswerMessageBox(box);
            }
        }
        if (!running) break;
        // The list keeps its full length: it holds null for a copy that never started and still
        // holds the handles of those that have ended.
        if (whileRunning) whileRunning(processes);
        Sleep(10);  // the pace of the watch, not a wait for anything
    }
    return runs;
}

ToolRun RunTool(const std::wstring& commandLine, const std::wstring& folder, DWORD boundMs) {
    // There is one run for each command line even when the start fails, so front() has an element.
    return RunTools({commandLine}, folder, boundMs).front();
}

std::vector<std::wstring> CommandLineArguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return {};
    // The strings lie in the same single block as the array, so they are copied into the result
    // before the owner frees it.
    const UniqueLocalMemory arguments(argv);
    return std::vector<std::wstring>(argv, argv + count);
}

std::wstring WindowsPathOfUnix(std::string_view unixPath) {
    std::wstring path = L"Z:" + WideFromUtf8(unixPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::string UnixPathOf(const std::wstring& windowsPath) {
    using Converter = char*(__cdecl*)(const wchar_t*);
    // Looked up at run time because only Wine's kernel32 exports it; linking to it directly would
    // keep the program from loading on Windows.
    const auto convert = reinterpret_cast<Converter>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return {};
    // The converter's answer lies on the process heap, for the caller to free.
    const UniqueOwner<char*, ProcessHeapRelease> unix(convert(windowsPath.c_str()));
    if (!unix) return {};
    return unix.get();
}

int UnixExitStatus(std::string_view shellCommand, DWORD boundMs) {
    // Wine starts Unix programs given by their Unix path; a Unix process
    // cannot be waited for, so the command's status, written into a marker
    // file, says when it has finished.
    static std::atomic<unsigned> counter{0};
    const std::string marker = "/tmp/tavrix-unix-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(counter++);
    const std::wstring markerWindows = WindowsPathOfUnix(marker);
    // A marker left by an earlier process with the same id would end the wait at once with an old
    // status.
    DeleteFileW(markerWindows.c_str());
    // The status is written under another name and then renamed, so the marker never appears
    // before its content is complete. The command sits inside double quotes, so its own quotes
    // must suit that.
    std::wstring command = WideFromUtf8("/bin/sh -c \"" + std::string(shellCommand) + "; echo $? >" + marker +
                                        ".part && mv " + marker + ".part " + marker + "\"");
    if (!StartProcess(std::move(command)).started) return -1;
    const bool done = WaitUntil([&] { return GetFileAttributesW(markerWindows.c_str()) != INVALID_FILE_ATTRIBUTES; },
                                std::chrono::milliseconds(boundMs));
    const std::string status = ReadFileBytes(markerWindows);
    DeleteFileW(markerWindows.c_str());
    // The file holds the number and a newline, and atoi stops at the newline: "3\n" gives 3.
    return done && !status.empty() ? std::atoi(status.c_str()) : -1;
}

}  // namespace toolkit
