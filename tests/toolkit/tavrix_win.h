// The real Tavrix.exe, driven from outside the way a person or the platform
// would: started as a child in a job (so every process it starts is counted
// and none outlives the test), its windows found and read through the Win32
// API, and the command lines of the programs it started read back from the
// recording tool's log.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/toolkit/files_win.h"
#include "tests/toolkit/processes_win.h"
#include "tests/toolkit/text_win.h"
#include "tests/toolkit/wait_win.h"
#include "tests/toolkit/windows_win.h"

namespace toolkit {

// One start the recording tool logged.
struct Launch {
    std::uint64_t createdAt;
    std::wstring commandLine;
};

class TavrixProcess {
public:
    // Starts bin\Tavrix.exe with the given arguments in `currentFolder` (empty: work\).
    explicit TavrixProcess(const Sandbox& sandbox, std::wstring_view arguments = L"", std::wstring currentFolder = L"");
    // Starts a given Tavrix.exe (e.g. one unpacked from the release) in a folder.
    TavrixProcess(const std::wstring& program, std::wstring_view arguments, const std::wstring& currentFolder);
    ~TavrixProcess();
    TavrixProcess(const TavrixProcess&) = delete;
    TavrixProcess& operator=(const TavrixProcess&) = delete;

    DWORD ProcessId() const { return process_.processId; }
    bool Running() const;
    // The exit code, or STILL_ACTIVE if the process is still running at the bound.
    DWORD WaitForExit(std::chrono::milliseconds bound = DefaultBound) const;

    // MainDialog once it is visible, or null at the bound.
    HWND WaitForMainDialog(std::chrono::milliseconds bound = DefaultBound);
    HWND Dialog() const { return dialog_; }
    HWND Control(int id) const { return GetDlgItem(dialog_, id); }

    // Visible top-level dialogs of the process other than MainDialog.
    std::vector<HWND> MessageBoxes() const;
    HWND WaitForMessageBox(std::chrono::milliseconds bound = DefaultBound) const;
    // The boxes of the programs Tavrix started (the delivery tools), each
    // read and answered with OK once.
    std::vector<MessageBoxContent> AnswerToolBoxes();
    // Those boxes as they are, not answered.
    std::vector<HWND> ToolBoxes() const;

    std::wstring Text(int id) const { return WindowText(Control(id)); }
    void SetText(int id, std::wstring_view text) const;
    void SetText1251(int id, std::string_view text) const { SetText(id, Wide(text)); }
    // A click through the button itself, the way a user clicks (see
    // SendClickFromThread). Returns once the program has taken it: its
    // handler has finished, or waits in a box it opened (or the bound ran out).
    void Click(int id) const;
    // A WM_COMMAND with any notification code, handled before this returns
    // (use it only where no box is expected).
    bool CommandNow(int id, WORD notification) const;
    HWND Focus() const;
    // Makes MainDialog the foreground window, so keyboard input reaches it.
    bool BringToFront() const;

    // How many processes Tavrix has started so far, and how many of them still run.
    DWORD ProcessesStarted() const;
    DWORD ProcessesRunning() const;
    // The recording tool's log in `folder`, in the order the processes were created.
    static std::vector<Launch> Launches(const std::wstring& folder);
    std::vector<Launch> WaitForLaunches(const std::wstring& folder, std::size_t count,
                                        std::chrono::milliseconds bound = DefaultBound) const;

private:
    void Start(const std::wstring& program, std::wstring_view arguments, const std::wstring& currentFolder);

    std::optional<Job> job_;
    StartedProcess process_;
    HWND dialog_ = nullptr;
    std::vector<HWND> answeredToolBoxes_;
    // The threads that sent clicks; one may still wait for a box to close.
    mutable std::vector<UniqueHandle> clickSenders_;
};

// A Tavrix of its own, for a table whose every case wants a fresh one: a
// sandbox with the recording tool, and Tavrix started there.
struct FreshTavrix {
    Sandbox sandbox;
    std::optional<TavrixProcess> tavrix;

    // True once MainDialog is up.
    bool Start() {
        sandbox.AddDeliveryTool();
        tavrix.emplace(sandbox);
        return tavrix->WaitForMainDialog() != nullptr;
    }
};

}  // namespace toolkit
