/*
 * Starts the program in a job, drives its dialog by window messages and reads back what it
 * launched. WaitForMainDialog must succeed before the controls are used, because it sets the
 * dialog_ handle they are looked up under. Waiting is done by polling with a bound, and the waits
 * for windows and clicks also end once the process has exited. The job tells the program's own
 * boxes from those of its children and supplies the process counts.
 */
#include "tests/toolkit/tavrix_win.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/core/main_dialog_layout.h"

namespace toolkit {

TavrixProcess::TavrixProcess(const Sandbox& sandbox, std::wstring_view arguments, std::wstring currentFolder) {
    Start(sandbox.InBin(L"Tavrix.exe"), arguments, currentFolder.empty() ? sandbox.Work() : currentFolder);
}

TavrixProcess::TavrixProcess(const std::wstring& program, std::wstring_view arguments,
                             const std::wstring& currentFolder) {
    Start(program, arguments, currentFolder);
}

void TavrixProcess::Start(const std::wstring& program, std::wstring_view arguments,
                          const std::wstring& currentFolder) {
    // The first window of a prefix starts the platform's desktop process;
    // started here, from outside the job, it is not counted as Tavrix's.
    GetDesktopWindow();
    job_.emplace();
    // The quotes keep a program path with spaces together as the first argument.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + std::wstring(arguments);
    process_ = job_->Start(commandLine, currentFolder);
}

TavrixProcess::~TavrixProcess() {
    // Wait for every process of the job to be gone before the sandbox is removed.
    if (job_) job_->EndAll(1);
    // A click still waiting for its box ends with the program.
    for (const UniqueHandle& sender : clickSenders_) WaitForSingleObject(sender.get(), 10000);
}

bool TavrixProcess::Running() const {
    // A zero timeout only polls: the process handle is signalled once the process has ended, so
    // WAIT_TIMEOUT means it still runs.
    return process_.process && WaitForSingleObject(process_.process.get(), 0) == WAIT_TIMEOUT;
}

DWORD TavrixProcess::WaitForExit(std::chrono::milliseconds bound) const {
    if (!process_.process) return STILL_ACTIVE;
    WaitForSingleObject(process_.process.get(), static_cast<DWORD>(bound.count()));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.process.get(), &code);
    return code;
}

// The caption is held in Windows-1251 and widened for the comparison. A handle found earlier is
// kept, so a later call returns it even if the dialog is no longer visible.
HWND TavrixProcess::WaitForMainDialog(std::chrono::milliseconds bound) {
    const std::wstring caption = Wide(MainDialogCaption);
    WaitUntil([&] {
        const auto found = VisibleDialogs(process_.processId, nullptr, caption);
        if (!found.empty()) dialog_ = found.front();
        return dialog_ != nullptr || !Running();
    }, bound);
    return dialog_;
}

std::vector<HWND> TavrixProcess::MessageBoxes() const { return VisibleDialogs(process_.processId, dialog_); }

HWND TavrixProcess::WaitForMessageBox(std::chrono::milliseconds bound) const {
    HWND box = nullptr;
    WaitUntil([&] {
        const auto boxes = MessageBoxes();
        if (!boxes.empty()) box = boxes.front();
        return box != nullptr || !Running();
    }, bound);
    return box;
}

std::vector<MessageBoxContent> TavrixProcess::AnswerToolBoxes() {
    std::vector<MessageBoxContent> read;
    // A box counts as a tool's when its process is in the job but is not Tavrix itself.
    for (HWND box : VisibleDialogs([&](DWORD owner) { return owner != process_.processId && job_->Holds(owner); })) {
        if (std::find(answeredToolBoxes_.begin(), answeredToolBoxes_.end(), box) != answeredToolBoxes_.end()) {
            continue;
        }
        // Noted by handle so that a box still visible at the next call is not read and answered
        // twice.
        answeredToolBoxes_.push_back(box);
        read.push_back(ReadMessageBox(box));
        AnswerMessageBox(box);
    }
    return read;
}

std::vector<HWND> TavrixProcess::ToolBoxes() const {
    return VisibleDialogs([&](DWORD owner) { return owner != process_.processId && job_->Holds(owner); });
}

void TavrixProcess::SetText(int id, std::wstring_view text) const { SetWindowTextBounded(Control(id), text); }

void TavrixProcess::Click(int id) const {
    // Boxes already open must not pass for the click's result: with one open beforehand, the wait
    // looks for a second.
    const std::size_t boxesBefore = MessageBoxes().size();
    UniqueHandle sender = SendClickFromThread(Control(id));
    if (!sender) return;
    // The raw handle stays usable after its owner moves into clickSenders_, which keeps it open
    // during the wait.
    const HANDLE thread = sender.get();
    clickSenders_.push_back(std::move(sender));
    WaitUntil([&] {
        return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0 || MessageBoxes().size() > boxesBefore || !Running();
    });
    // Threads whose click is over are let go at once: a run of a thousand
    // clicks keeps only those still waiting for a box.
    std::erase_if(clickSenders_,
                  [](const UniqueHandle& sender) { return WaitForSingleObject(sender.get(), 0) == WAIT_OBJECT_0; });
}

bool TavrixProcess::CommandNow(int id, WORD notification) const {
    DWORD_PTR result = 0;
    // Sent straight to the dialog with the id in the low word and the notification in the high
    // word, as a control would send it. False means the send failed or 20 seconds passed.
    return SendMessageTimeoutW(dialog_, WM_COMMAND, MAKEWPARAM(id, notification),
                               reinterpret_cast<LPARAM>(Control(id)), SMTO_NORMAL, 20000, &result) != 0;
}

HWND TavrixProcess::Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Asks about the program's own thread, since GetFocus sees only the caller's message queue.
    if (!GetGUIThreadInfo(process_.threadId, &info)) return nullptr;
    return info.hwndFocus;
}

bool TavrixProcess::BringToFront() const {
    // Windows may refuse a foreground change, so the request is repeated until the dialog really
    // is in front.
    return WaitUntil([&] {
        if (GetForegroundWindow() == dialog_) return true;
        SetForegroundWindow(dialog_);
        return GetForegroundWindow() == dialog_;
    }, 10s);
}

DWORD TavrixProcess::ProcessesStarted() const {
    const DWORD total = job_ ? job_->Total() : 0;
    // The job's total includes Tavrix: 3 processes in all means it started 2.
    return total > 0 ? total - 1 : 0;
}

DWORD TavrixProcess::ProcessesRunning() const {
    const DWORD active = job_ ? job_->Active() : 0;
    // Tavrix is subtracted only while it runs: 3 active with it gives 2, and 2 active after it has
    // exited stays 2.
    return active - (Running() && active > 0 ? 1 : 0);
}

std::vector<Launch> TavrixProcess::Launches(const std::wstring& folder) {
    std::vector<Launch> launches;
    std::string bytes;
    // The recording tools hold the log unshared while they append to it.
    WaitUntil([&] {
        const UniqueHandle log(CreateFileW((folder + L"\\launches.log").c_str(), GENERIC_READ, 0, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Only a sharing violation is worth another try; any other failure, such as a log not yet
        // created, ends the wait with no launches.
        if (!log) return GetLastError() != ERROR_SHARING_VIOLATION;
        char buffer[65536];
        DWORD read = 0;
        while (ReadFile(log.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
        return true;
    }, 10s);
    std::size_t at = 0;
    // A record is an 8-byte creation time, a 4-byte count of UTF-16 units and the text: a 5-unit
    // command line takes 12 + 10 = 22 bytes. An incomplete record at the end is dropped.
    while (at + 12 <= bytes.size()) {
        Launch launch{};
        std::uint32_t units = 0;
        std::memcpy(&launch.createdAt, bytes.data() + at, 8);
        std::memcpy(&units, bytes.data() + at + 8, 4);
        at += 12;
        if (at + units * 2ull > bytes.size()) break;
        launch.commandLine.resize(units);
        std::memcpy(launch.commandLine.data(), bytes.data() + at, units * 2ull);
        at += units * 2ull;
        launches.push_back(std::move(launch));
    }
    // Tools may append in another order than they were created; equal times keep their order in
    // the log.
    std::stable_sort(launches.begin(), launches.end(),
                     [](const Launch& a, const Launch& b) { return a.createdAt < b.createdAt; });
    return launches;
}

// At the bound this returns the last reading, which may hold fewer than `count` launches; it may
// also hold more.
std::vector<Launch> TavrixProcess::WaitForLaunches(const std::wstring& folder, std::size_t count,
                                                   std::chrono::milliseconds bound) const {
    std::vector<Launch> launches;
    WaitUntil([&] {
        launches = Launches(folder);
        return launches.size() >= count;
    }, bound);
    return launches;
}

}  // namespace toolkit
