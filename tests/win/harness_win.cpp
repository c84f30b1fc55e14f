/*
 * Runs a program in a throwaway folder tree and a job object, and drives its windows from outside
 * through messages. A Sandbox makes the folders and copies the program in; a TavrixProcess starts
 * it and ties it to the job, whose accounting then covers it and what it starts. Waiting for the
 * main dialog fills dialog_, which listing boxes, sending commands and coming to the front rely
 * on. Recording tools leave a binary log that is read back as launches. The remaining helpers
 * convert text, inject keys, run Unix commands under Wine and build bitmaps.
 */
#include "tests/win/harness_win.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "app/core/main_dialog_layout.h"

namespace harness {

namespace {

// Numbers the sandboxes of one process, so that two alive at once get different folders.
std::atomic<unsigned> SandboxCounter{0};

// Both the question and the answer of a search; its address travels through EnumWindows as the
// LPARAM.
struct WindowSearch {
    DWORD processId;
    HWND exclude;
    std::wstring caption;  // empty: any dialog
    std::vector<HWND> found;
};

// Returns TRUE for windows it passes over as well, because FALSE would end the enumeration.
BOOL CALLBACK CollectDialogs(HWND window, LPARAM lParam) {
    auto& search = *reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId || window == search.exclude || !IsWindowVisible(window)) return TRUE;
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    // #32770 is the system's class for dialogs, message boxes included, so one search finds both
    // kinds.
    if (std::wstring_view(className) != L"#32770") return TRUE;
    if (!search.caption.empty()) {
        wchar_t caption[256] = {};
        GetWindowTextW(window, caption, 256);
        if (search.caption != caption) return TRUE;
    }
    search.found.push_back(window);
    return TRUE;
}

// SMTO_NORMAL, not SMTO_ABORTIFHUNG: a thread that was busy for a while (a
// long group send) counts as hung until it next takes a message, and
// ABORTIFHUNG would come back empty at once; this waits up to ten seconds.
std::wstring TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &length)) return {};
    // The extra unit is for the null that WM_GETTEXT writes. The reply counts without it, so the
    // resize below drops it; a send that times out leaves the count 0 and the text empty.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                        10000, &copied);
    text.resize(copied);
    return text;
}

// By the job's own list of its processes: asking a process whether it is in
// a job needs more of the platform than Wine gives.
std::vector<DWORD> ProcessesInJob(HANDLE job) {
    // The two extra elements make room for the two DWORD counts ahead of the ids: 8 bytes, which
    // is one element on 64-bit and two on 32-bit.
    std::vector<ULONG_PTR> buffer(2 + 4096);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    list->NumberOfAssignedProcesses = 4096;
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                   static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), nullptr)) {
        return {};
    }
    return std::vector<DWORD>(list->ProcessIdList, list->ProcessIdList + list->NumberOfProcessIdsInList);
}

}  // namespace

// Works depth first, since RemoveDirectoryW takes only an empty folder. For a path that is not
// there the search fails and nothing is removed.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                // DeleteFileW refuses a read-only file, so the attributes are reset first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        // An open search handle would keep the folder from being removed below.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

std::vector<HWND> VisibleDialogs(DWORD processId, HWND exclude, std::wstring_view caption) {
    WindowSearch search{processId, exclude, std::wstring(caption), {}};
    EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// One byte of 1251 gives one UTF-16 unit, so the size is known beforehand: 5 bytes become 5 units.
// The early return is there because the conversion fails for a length of 0.
std::wstring Wide(std::string_view cp1251) {
    if (cp1251.empty()) return {};
    std::wstring wide(cp1251.size(), L'\0');
    MultiByteToWideChar(1251, 0, cp1251.data(), static_cast<int>(cp1251.size()), wide.data(),
                        static_cast<int>(wide.size()));
    return wide;
}

// Characters that 1251 lacks come out as a near match or the default character, so the way back
// may not give the same text. A failed conversion gives an empty string.
std::string Narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    std::string narrow(wide.size() * 2, '\0');
    const int length = WideCharToMultiByte(1251, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                                           static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(std::max(length, 0)));
    return narrow;
}

// The result has no trailing separator, so callers add their own: C:\\t\\a.exe gives C:\\t.
std::wstring TestBinaryFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

Sandbox::Sandbox() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"tavrix-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(SandboxCounter++);
    // Process ids are used again, so a tree left under the same name by an earlier run is cleared
    // first.
    RemoveTree(root_);
    bin_ = root_ + L"\\bin";
    work_ = root_ + L"\\work";
    // The root comes first: CreateDirectoryW makes only the last part of a path.
    CreateDirectoryW(root_.c_str(), nullptr);
    CreateDirectoryW(bin_.c_str(), nullptr);
    CreateDirectoryW(work_.c_str(), nullptr);
    CopyFileW((TestBinaryFolder() + L"\\Tavrix.exe").c_str(), InBin(L"Tavrix.exe").c_str(), FALSE);
}

// A running program holds its file and its current folder, so a TavrixProcess must be destroyed
// before the Sandbox it runs in.
Sandbox::~Sandbox() { RemoveTree(root_); }

void Sandbox::AddRecordingTool(const std::wstring& path) {
    CopyFileW((TestBinaryFolder() + L"\\RecordingTool.exe").c_str(), path.c_str(), FALSE);
}

// Replaces whatever the file held before.
void Sandbox::WriteFileBytes(const std::wstring& path, std::string_view bytes) const {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Pieces of at most 16 MiB keep the size within a DWORD: 40 MiB goes out as 16, 16 and 8.
        // A short write goes on from where it stopped.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 24));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) break;
        done += written;
    }
    CloseHandle(file);
}

// Shares reading and writing, so a file that another process still has open for writing can be
// read if that process shares it too. A file that cannot be opened gives an empty string, just as
// an empty one does.
std::string Sandbox::ReadFileBytes(const std::wstring& path) const {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

// An empty currentFolder stands for the sandbox's work folder.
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
    job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The system kills everything in the job when its last handle closes, so no process is left
    // behind even if the test ends without running the destructor.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    // The quotes keep a path with spaces together as the first argument. The string must be a
    // writable buffer, because CreateProcessW may change it in place.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + std::wstring(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job: it cannot start a child beforehand, and the children it
    // starts later join the same job.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        currentFolder.c_str(), &startup, &info)) {
        // process_ stays unset here, so Running answers false and the waits for windows end early.
        return;
    }
    AssignProcessToJobObject(job_, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    // Focus asks about this first thread, so it sees the dialog's focus only if the dialog runs on
    // it.
    threadId_ = info.dwThreadId;
}

// The order matters. Killing the job's processes destroys the windows that click threads may be
// blocked on, so those threads can be collected next; the job handle is closed last because the
// wait still queries it.
TavrixProcess::~TavrixProcess() {
    if (job_) {
        TerminateJobObject(job_, 1);
        // Wait for every process of the job to be gone before the sandbox is removed.
        WaitUntil([&] {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
            QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
            return info.ActiveProcesses == 0;
        }, 10s);
    }
    // A click still waiting for its box ends with the program.
    for (HANDLE sender : clickSenders_) {
        WaitForSingleObject(sender, 10000);
        CloseHandle(sender);
    }
    if (process_) CloseHandle(process_);
    if (job_) CloseHandle(job_);
}

// A wait of zero only looks: a timeout means the process has not ended.
bool TavrixProcess::Running() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// STILL_ACTIVE is the answer both when the bound passes and when nothing was started.
DWORD TavrixProcess::WaitForExit(std::chrono::milliseconds bound) const {
    if (!process_) return STILL_ACTIVE;
    WaitForSingleObject(process_, static_cast<DWORD>(bound.count()));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
}

// Stops early once the program is gone, so a failed start does not cost the whole bound. Until
// dialog_ is set, MessageBoxes leaves nothing out and counts the main dialog as a box.
HWND TavrixProcess::WaitForMainDialog(std::chrono::milliseconds bound) {
    const std::wstring caption = Wide(MainDialogCaption);
    WaitUntil([&] {
        const auto found = VisibleDialogs(processId_, nullptr, caption);
        if (!found.empty()) dialog_ = found.front();
        return dialog_ != nullptr || !Running();
    }, bound);
    return dialog_;
}

std::vector<HWND> TavrixProcess::MessageBoxes() const {
    return VisibleDialogs(processId_, dialog_, L"");
}

HWND TavrixProcess::WaitForMessageBox(std::chrono::milliseconds bound) const {
    HWND box = nullptr;
    WaitUntil([&] {
        const auto boxes = MessageBoxes();
        if (!boxes.empty()) box = boxes.front();
        return box != nullptr || !Running();
    }, bound);
    return box;
}

MessageBoxContent TavrixProcess::ReadMessageBox(HWND box) {
    // The box's text is the static control with id 0xFFFF.
    return {TextOf(box), TextOf(GetDlgItem(box, 0xFFFF))};
}

// Posts what a press of OK would send, without waiting inside the box's handling. The wait is for
// the window itself to be gone, so boxes can be counted right after a true result.
bool TavrixProcess::CloseMessageBox(HWND box) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return WaitUntil([&] { return !IsWindow(box); });
}

std::wstring TavrixProcess::Text(int id) const { return TextOf(Control(id)); }

void TavrixProcess::SetText(int id, std::wstring_view text) const {
    // The copy supplies the terminating null that a string_view may lack. The system carries the
    // string of WM_SETTEXT into the other process, so passing a pointer works.
    const std::wstring copy(text);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()), SMTO_NORMAL, 10000,
                        &result);
}

namespace {

// The button presses and releases itself and then tells the dialog, as it
// does for the mouse. The send waits until the program has handled it, box
// and all, and gives up only when the program is gone.
DWORD WINAPI SendClick(void* button) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(static_cast<HWND>(button), BM_CLICK, 0, 0, SMTO_NORMAL, 600000, &result);
    return 0;
}

}  // namespace

// A handler that shows a box does not return until the box is closed, and neither does the click,
// so it is sent from a thread of its own. This returns when the handler is done, when there are
// more boxes than before, or when the program has ended.
void TavrixProcess::Click(int id) const {
    // Counted before the thread starts; a box that came up at once would otherwise be in the count
    // already and the wait would not notice it.
    const std::size_t boxesBefore = MessageBoxes().size();
    HANDLE sender = CreateThread(nullptr, 64 * 1024, SendClick, Control(id), STACK_SIZE_PARAM_IS_A_RESERVATION,
                                 nullptr);
    if (!sender) return;
    // Kept before the wait, so the destructor can collect a thread whose click is still held by a
    // box.
    clickSenders_.push_back(sender);
    WaitUntil([&] {
        return WaitForSingleObject(sender, 0) == WAIT_OBJECT_0 || MessageBoxes().size() > boxesBefore || !Running();
    });
    // Threads whose click is over are let go at once: a run of a thousand
    // clicks keeps only those still waiting for a box.
    std::erase_if(clickSenders_, [](HANDLE thread) {
        if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) return false;
        CloseHandle(thread);
        return true;
    });
}

// Returns after the dialog's handler has run. False means the send failed or took over 20 seconds,
// so a notification that opens a box holds this until the box closes or that time is up.
bool TavrixProcess::CommandNow(int id, WORD notification) const {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(dialog_, WM_COMMAND, MAKEWPARAM(id, notification),
                               reinterpret_cast<LPARAM>(Control(id)), SMTO_NORMAL, 20000, &result) != 0;
}

// GetFocus knows only the calling thread's queue, so the program's focus is read from its thread's
// GUI information.
HWND TavrixProcess::Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(threadId_, &info)) return nullptr;
    return info.hwndFocus;
}

DWORD TavrixProcess::ProcessesStarted() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
    // TotalProcesses includes those that have ended, and the program itself is taken off: with two
    // editors started it is 3 and the result 2. The test for 0 keeps the unsigned subtraction from
    // wrapping.
    return info.TotalProcesses > 0 ? info.TotalProcesses - 1 : 0;
}

DWORD TavrixProcess::ProcessesRunning() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
    // The program is taken off only while it runs: 3 active with it and 2 active after its end
    // both give 2.
    const DWORD self = Running() ? 1 : 0;
    return info.ActiveProcesses > self ? info.ActiveProcesses - self : 0;
}

std::vector<MessageBoxContent> TavrixProcess::AnswerBoxesOfStartedProcesses() const {
    std::vector<MessageBoxContent> boxes;
    for (DWORD processId : ProcessesInJob(job_)) {
        if (processId == processId_) continue;
        for (HWND box : VisibleDialogs(processId)) {
            // Read before closing, since the text goes with the window. This is a single pass, so
            // a box that comes up behind it is not in the result.
            boxes.push_back(ReadMessageBox(box));
            CloseMessageBox(box);
        }
    }
    return boxes;
}

std::vector<Launch> TavrixProcess::Launches(const std::wstring& folder) {
    std::vector<Launch> launches;
    std::string bytes;
    // The recording tools hold the log unshared while they append to it.
    WaitUntil([&] {
        HANDLE log = CreateFileW((folder + L"\\launches.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        // A sharing violation means a tool is appending, so the wait tries again. Other failures,
        // such as no log yet, end it with no launches.
        if (log == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
        char buffer[65536];
        DWORD read = 0;
        while (ReadFile(log, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
        CloseHandle(log);
        return true;
    }, 10s);
    std::size_t at = 0;
    // A record is an 8-byte creation time, a 4-byte count of UTF-16 units and the units without a
    // null: a command line of 2 units takes 12 + 4 = 16 bytes. A record cut short ends the
    // reading.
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
    // Tools append as they reach the log, which need not be the order they were created in. Equal
    // times keep the log's order.
    std::stable_sort(launches.begin(), launches.end(),
                     [](const Launch& a, const Launch& b) { return a.createdAt < b.createdAt; });
    return launches;
}

// Gives back the last reading even when the bound passes, so the result can be shorter than count,
// or longer; callers check the size.
std::vector<Launch> TavrixProcess::WaitForLaunches(const std::wstring& folder, std::size_t count,
                                                   std::chrono::milliseconds bound) const {
    std::vector<Launch> launches;
    WaitUntil([&] {
        launches = Launches(folder);
        return launches.size() >= count;
    }, bound);
    return launches;
}

// The system may refuse SetForegroundWindow, so it is asked again until the dialog really is in
// front.
bool TavrixProcess::BringToFront() const {
    return WaitUntil([&] {
        if (GetForegroundWindow() == dialog_) return true;
        SetForegroundWindow(dialog_);
        return GetForegroundWindow() == dialog_;
    }, 10s);
}

// Modifiers go down before the key and come up after it in reverse: Alt, Shift, key, then key,
// Shift, Alt. A single SendInput call keeps other input from getting in between.
void PressKey(WORD virtualKey, bool withShift, bool withAlt) {
    std::vector<INPUT> inputs;
    auto key = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (withAlt) key(VK_MENU, false);
    if (withShift) key(VK_SHIFT, false);
    key(virtualKey, false);
    key(virtualKey, true);
    if (withShift) key(VK_SHIFT, true);
    if (withAlt) key(VK_MENU, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Wine's drive Z: is by default the Unix root, so /tmp/a becomes Z:\\tmp\\a.
std::wstring WindowsPathOfUnix(std::string_view unixPath) {
    std::wstring path = L"Z:" + Wide(unixPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// Gives -1 when the command could not be started or its marker did not appear in time. The command
// is placed inside double quotes, so it must not contain any itself.
int RunOnUnixSideStatus(std::string_view shellCommand) {
    // Wine starts Unix programs given by their Unix path; the marker file says
    // when the command has finished, since a Unix process cannot be waited
    // for, and holds its exit status (written aside, then moved in whole).
    static std::atomic<unsigned> counter{0};
    const std::string marker = "/tmp/tavrix-unix-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(counter++);
    const std::wstring markerWindows = WindowsPathOfUnix(marker);
    // A leftover marker of the same name would end the wait before the command had finished.
    DeleteFileW(markerWindows.c_str());
    std::wstring command = Wide("/bin/sh -c \"" + std::string(shellCommand) + "; echo $? >" + marker + ".part; mv " +
                                marker + ".part " + marker + "\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return -1;
    }
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);
    const bool done = WaitUntil([&] { return GetFileAttributesW(markerWindows.c_str()) != INVALID_FILE_ATTRIBUTES; });
    int status = -1;
    if (done) std::ifstream(Narrow(markerWindows)) >> status;
    DeleteFileW(markerWindows.c_str());
    return status;
}

// True for a command that ran to its end with any exit status: 1 counts as true, -1 does not.
bool RunOnUnixSide(std::string_view shellCommand) { return RunOnUnixSideStatus(shellCommand) >= 0; }

// The keys come in through the X display, not through SendInput as in PressKey. True says the
// command finished, not that xdotool managed to type.
bool TypeOnDisplay(std::string_view xdotoolKeys) {
    return RunOnUnixSide("xdotool key --delay 30 " + std::string(xdotoolKeys));
}

std::string MakeBitmapFile(int width, int height, std::uint32_t (*colorAt)(int, int, int, int)) {
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15, and 18 with its low two
    // bits cleared is 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;  // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rowBytes * height);
    file.bfType = 0x4D42;
    // The pixels follow the two headers, 14 + 40 = 54 bytes in; a picture 5 wide and 2 high takes
    // 54 + 2 * 16 = 86 bytes.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::string bytes(file.bfSize, '\0');
    std::memcpy(bytes.data(), &file, sizeof file);
    std::memcpy(bytes.data() + sizeof file, &info, sizeof info);
    for (int y = 0; y < height; ++y) {
        // colorAt counts y from the top while the file starts with the bottom row: at height 10, y
        // 0 goes to stored row 9. Padding bytes keep the zeros of the fill.
        char* row = bytes.data() + file.bfOffBits + static_cast<std::size_t>(height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = colorAt(x, y, width, height);  // 0xRRGGBB
            // The file wants blue first: 0x112233 is stored as 33 22 11.
            row[x * 3 + 0] = static_cast<char>(rgb & 0xFF);
            row[x * 3 + 1] = static_cast<char>((rgb >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<char>((rgb >> 16) & 0xFF);
        }
    }
    return bytes;
}

}  // namespace harness
