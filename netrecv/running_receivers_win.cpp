/*
 * Finds, ends and starts receiver processes for a setup command. This session's receiver is found
 * by its control window and asked to close; the others are found by scanning the process list for
 * the same program path and are terminated. The request comes first and is waited for, so that a
 * receiver that closed in time is gone before the scan. The calling process is left out of both
 * steps.
 */
#include "netrecv/running_receivers_win.h"

#include <tlhelp32.h>

#include <vector>

#include "netrecv/netrecv_state_win.h"
#include "win/owners_win.h"
#include "win/process_image_win.h"

namespace netrecv {

namespace {

// A receiver says goodbye on the network before it ends; one ended by force
// is gone at once.
constexpr DWORD GoodbyeBoundMs = 10000;
// TerminateProcess returns before the process is gone, so its end is waited for too.
constexpr DWORD ForcedEndBoundMs = 5000;

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is kept.
std::wstring FileName(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

std::vector<DWORD> ProcessesRunning(const std::wstring& program) {
    std::vector<DWORD> found;
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const std::wstring name = FileName(program);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        // The snapshot holds bare file names, so the name is a quick filter and the full path
        // decides.
        if (entry.th32ProcessID == GetCurrentProcessId() || lstrcmpiW(entry.szExeFile, name.c_str()) != 0) continue;
        if (SamePath(ProcessImagePath(entry.th32ProcessID), program)) found.push_back(entry.th32ProcessID);
    }
    return found;
}

bool EndedWithin(HANDLE process, DWORD boundMs) { return WaitForSingleObject(process, boundMs) == WAIT_OBJECT_0; }

}  // namespace

// An empty path equals nothing, not even another empty one, so a process whose path could not be
// read never matches a program.
bool SamePath(const std::wstring& a, const std::wstring& b) { return !a.empty() && lstrcmpiW(a.c_str(), b.c_str()) == 0; }

std::optional<RunningReceiver> ReceiverOfThisSession() {
    const HWND window = FindWindowW(ControlWindowClass, nullptr);
    if (!window) return std::nullopt;
    RunningReceiver receiver;
    GetWindowThreadProcessId(window, &receiver.processId);
    receiver.program = ProcessImagePath(receiver.processId);
    return receiver;
}

EndedReceivers EndReceiversOf(const std::wstring& program) {
    EndedReceivers ended;
    if (const std::optional<RunningReceiver> here = ReceiverOfThisSession();
        here && here->processId != GetCurrentProcessId() && SamePath(here->program, program)) {
        // Opened before the close is posted, so that the wait is on this very process even if it
        // ends at once.
        const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, here->processId));
        PostMessageW(FindWindowW(ControlWindowClass, nullptr), WM_CLOSE, 0, 0);
        ended.inThisSession = true;
        if (process && !EndedWithin(process.get(), GoodbyeBoundMs)) ++ended.left;
    }
    for (const DWORD processId : ProcessesRunning(program)) {
        const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
        if (process && TerminateProcess(process.get(), 1) && EndedWithin(process.get(), ForcedEndBoundMs)) {
            ++ended.elsewhere;
        } else {
            ++ended.left;
        }
    }
    return ended;
}

DWORD StartReceiverProcess(const std::wstring& program) {
    // Quoted so that a path with spaces stays one argument, and kept in a writable string because
    // CreateProcessW may change the buffer.
    std::wstring commandLine = L"\"" + program + L"\"";
    const std::wstring folder = program.substr(0, program.find_last_of(L"\\/"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    UniqueProcessInformation started;
    // Nothing inherited: a script that reads this command's output through a
    // pipe would otherwise wait for the receiver to end.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, started.receive())) {
        return GetLastError();
    }
    return 0;
}

}  // namespace netrecv
