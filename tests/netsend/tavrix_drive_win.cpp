// Tavrix as a person uses it, with our Netsend.exe beside it:
//   netsend_tavrix_drive <folder> one|group <recipient> <text file> <tools> <result file>
// starts <folder>\Tavrix.exe in that folder, types the recipient and the
// text (UTF-8 file) into its fields, presses "Одному" or "Группе", and waits
// until Tavrix has started <tools> delivery tools and all of them have ended.
// Any failure box of a tool is read (title and text), closed and written to
// the result.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <thread>
#include <vector>

#include "app/core/main_dialog_layout.h"
#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/windows_win.h"

using namespace toolkit;

namespace {

constexpr ULONGLONG Bound = 60000;

struct Search {
    DWORD processId;
    bool otherProcesses;  // find the boxes of everyone but processId
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if ((owner == search->processId) == search->otherProcesses || !IsWindowVisible(window)) return TRUE;
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::wstring(className) == L"#32770") search->found.push_back(window);
    return TRUE;
}

// By the job's own list of its processes: asking a process whether it is in
// the job needs more of the platform than Wine gives.
bool InJob(HANDLE job, DWORD processId) {
    std::vector<ULONG_PTR> buffer(2 + 4096);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    list->NumberOfAssignedProcesses = 4096;
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                   static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), nullptr)) {
        return false;
    }
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        if (list->ProcessIdList[i] == processId) return true;
    }
    return false;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::vector<std::wstring> args = CommandLineArguments();
    if (args.size() < 7) return 3;
    const std::wstring folder = args[1], mode = args[2], recipient = args[3];
    const std::wstring text = WideFromUtf8(ReadFileBytes(args[4]));
    const DWORD tools = static_cast<DWORD>(std::stoul(args[5]));
    const std::wstring resultPath = args[6];

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    std::wstring command = L"\"" + folder + L"\\Tavrix.exe\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, folder.c_str(),
                        &startup, &process)) {
        return 4;
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    std::string result;
    const ULONGLONG start = GetTickCount64();
    HWND dialog = nullptr;
    while (dialog == nullptr && GetTickCount64() - start < Bound) {
        Search search{process.dwProcessId, false, {}};
        EnumWindows(&Collect, reinterpret_cast<LPARAM>(&search));
        for (HWND window : search.found) {
            if (GetDlgItem(window, RecipientFieldId) != nullptr) dialog = window;
        }
        if (dialog == nullptr) Sleep(10);
    }
    if (dialog == nullptr) {
        result = "error=no main window\n";
    } else {
        SetWindowTextW(GetDlgItem(dialog, RecipientFieldId), recipient.c_str());
        SetWindowTextW(GetDlgItem(dialog, MessageFieldId), text.c_str());
        const int button = mode == L"group" ? SendGroupButtonId : SendOneButtonId;
        // A click through the button itself; sent from a thread of its own,
        // since Tavrix answers it only once the send is over.
        std::thread([target = GetDlgItem(dialog, button)] { SendMessageW(target, BM_CLICK, 0, 0); }).detach();

        // Done when every tool has been started and has ended: the job
        // counts them all, however fast they are.
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        while (GetTickCount64() - start < Bound) {
            QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
            Search boxes{process.dwProcessId, true, {}};
            EnumWindows(&Collect, reinterpret_cast<LPARAM>(&boxes));
            for (HWND box : boxes.found) {
                DWORD owner = 0;
                GetWindowThreadProcessId(box, &owner);
                if (!InJob(job, owner)) continue;
                result += "tool_box_title=" + EscapedUtf8(WindowText(box)) + "\n";
                result += "tool_box=" + EscapedUtf8(WindowText(GetDlgItem(box, 0xFFFF))) + "\n";
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            if (info.TotalProcesses - 1 >= tools && info.ActiveProcesses == 1) break;
            Sleep(10);
        }
        result += "tools_started=" + std::to_string(info.TotalProcesses - 1) + "\n";
        result += "tools_running=" + std::to_string(info.ActiveProcesses - 1) + "\n";
        Search own{process.dwProcessId, false, {}};
        EnumWindows(&Collect, reinterpret_cast<LPARAM>(&own));
        result += "tavrix_boxes=" + std::to_string(own.found.size() - 1) + "\n";
        result += "ms=" + std::to_string(GetTickCount64() - start) + "\n";
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(ExitButtonId, BN_CLICKED), 0);
        WaitForSingleObject(process.hProcess, 10000);
    }
    CloseHandle(process.hProcess);
    CloseHandle(job);  // ends whatever is left
    HANDLE out = CreateFileW(resultPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(out, result.data(), static_cast<DWORD>(result.size()), &written, nullptr);
    CloseHandle(out);
    return 0;
}
