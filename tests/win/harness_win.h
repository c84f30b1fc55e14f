// Drives the real Tavrix.exe from outside, the way a person or the platform
// would: a fresh folder per test, the program started as a child in a job
// (so every process it starts is counted and none outlives the test), its
// windows found and read through the Win32 API, and the command lines of the
// programs it started read back from the recording tool's log.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds DefaultBound = 30s;

// Polls until the condition holds or the bound runs out; returns the last
// answer. Never a fixed wait: the loop ends as soon as the condition is met.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = DefaultBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        Sleep(5);
    }
    return condition();
}

// The tests' literals are Windows-1251 bytes, as the program's are.
std::wstring Wide(std::string_view cp1251);
std::string Narrow(std::wstring_view wide);

std::wstring TestBinaryFolder();  // where the test and the built programs lie
void RemoveTree(const std::wstring& path);
// The visible dialogs (class #32770) of a process, but `exclude`; with a
// caption given, only those bearing it.
std::vector<HWND> VisibleDialogs(DWORD processId, HWND exclude = nullptr, std::wstring_view caption = L"");

// A fresh folder with bin\ (a copy of Tavrix.exe) and work\ (the current
// folder Tavrix is started in), removed with everything in it at the end.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::wstring& Root() const { return root_; }
    const std::wstring& Bin() const { return bin_; }
    const std::wstring& Work() const { return work_; }
    std::wstring InWork(std::wstring_view name) const { return work_ + L"\\" + std::wstring(name); }
    std::wstring InBin(std::wstring_view name) const { return bin_ + L"\\" + std::wstring(name); }

    // The recording tool as work\Netsend.exe (or under another path).
    void AddRecordingTool(const std::wstring& path);
    void AddDeliveryTool() { AddRecordingTool(InWork(L"Netsend.exe")); }
    void WriteFileBytes(const std::wstring& path, std::string_view bytes) const;
    std::string ReadFileBytes(const std::wstring& path) const;

private:
    std::wstring root_, bin_, work_;
};

struct MessageBoxContent {
    std::wstring title;
    std::wstring text;
};

struct Launch {
    std::uint64_t createdAt;
    std::wstring commandLine;
};

class TavrixProcess {
public:
    // Starts bin\Tavrix.exe with the given arguments in `currentFolder`.
    TavrixProcess(const Sandbox& sandbox, std::wstring_view arguments = L"", std::wstring currentFolder = L"");
    // Starts a given Tavrix.exe (e.g. one unpacked from the release) in a folder.
    TavrixProcess(const std::wstring& program, std::wstring_view arguments, const std::wstring& currentFolder);
    ~TavrixProcess();
    TavrixProcess(const TavrixProcess&) = delete;
    TavrixProcess& operator=(const TavrixProcess&) = delete;

    DWORD ProcessId() const { return processId_; }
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
    static MessageBoxContent ReadMessageBox(HWND box);
    // Presses OK and waits for the box to go.
    static bool CloseMessageBox(HWND box);

    std::wstring Text(int id) const;  // as the control holds it
    void SetText(int id, std::wstring_view text) const;
    void SetText1251(int id, std::string_view text) const { SetText(id, Wide(text)); }
    // A click through the button itself (BM_CLICK), sent from a thread of
    // the test so that a box the click opens does not hold the test up.
    // Returns once the program has taken the click: its handler has
    // finished, or waits in a box it opened (or the bound ran out).
    void Click(int id) const;
    // A WM_COMMAND with any notification code, handled before this returns
    // (use it only where no box is expected).
    bool CommandNow(int id, WORD notification) const;
    HWND Focus() const;

    // How many processes Tavrix has started so far (the job counts them).
    DWORD ProcessesStarted() const;
    // How many of them are still running.
    DWORD ProcessesRunning() const;
    // The boxes the processes Tavrix started show now (its delivery tools'
    // reports), read and closed with OK.
    std::vector<MessageBoxContent> AnswerBoxesOfStartedProcesses() const;
    // The recording tool's log in `folder`, in the order the processes were created.
    static std::vector<Launch> Launches(const std::wstring& folder);
    std::vector<Launch> WaitForLaunches(const std::wstring& folder, std::size_t count,
                                        std::chrono::milliseconds bound = DefaultBound) const;

    // Makes MainDialog the foreground window, so keyboard input reaches it.
    bool BringToFront() const;

private:
    void Start(const std::wstring& program, std::wstring_view arguments, const std::wstring& currentFolder);

    HANDLE job_ = nullptr;
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
    DWORD threadId_ = 0;
    HWND dialog_ = nullptr;
    // The threads that sent clicks; one may still wait for a box to close.
    mutable std::vector<HANDLE> clickSenders_;
};

// Real key presses through the platform's input queue.
void PressKey(WORD virtualKey, bool withShift = false, bool withAlt = false);
// Runs a shell command on the Unix side of the platform and returns once it
// has finished (false if it could not be started or did not end in time).
bool RunOnUnixSide(std::string_view shellCommand);
// The same, with the command's exit status; -1 if it could not be started
// or did not end in time.
int RunOnUnixSideStatus(std::string_view shellCommand);
std::wstring WindowsPathOfUnix(std::string_view unixPath);

// Keys typed on the X display (for Alt with a Cyrillic letter, which the
// platform's input call cannot produce); returns once xdotool has run.
bool TypeOnDisplay(std::string_view xdotoolKeys);

// A 24-bit bitmap file of the given size filled by a colour function.
std::string MakeBitmapFile(int width, int height, std::uint32_t (*colorAt)(int x, int y, int width, int height));

}  // namespace harness
